#include "settings/readers/yaml_library.h"

#if TERVIO_YAML_DEFERRED_INIT
// The linker names the bounds of the section that holds the library's initialisers.
extern "C" {
using Initialiser = void (*)();
extern const Initialiser __start_tervio_deferred_init[] __attribute__((weak));
extern const Initialiser __stop_tervio_deferred_init[] __attribute__((weak));
}
#endif

namespace settings::readers {

void StartYamlLibrary() {
#if TERVIO_YAML_DEFERRED_INIT
  // In link order, as the program's start would have run them.
  static const bool started = [] {
    for (const Initialiser* it = __start_tervio_deferred_init; it != __stop_tervio_deferred_init;
         ++it) {
      (*it)();
    }
    return true;
  }();
  (void)started;
#endif
}

}  // namespace settings::readers
