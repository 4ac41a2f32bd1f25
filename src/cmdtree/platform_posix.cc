#include "cmdtree/platform.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace cmdtree {

void ProtectProcess() {
#ifdef __linux__
  // Not dumpable: no core file holds the password, and /proc/PID/environ and /proc/PID/mem are
  // closed to other processes of the same user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

Words ArgumentWords(int argc, char** argv) {
  Words words;
  if (argc > 1) words.assign(argv + 1, argv + argc);
  return words;
}

std::span<char*> ArgumentMemory(int argc, char** argv) {
  if (argc <= 1) return {};
  return {argv + 1, static_cast<size_t>(argc - 1)};
}

void RefuseGraphicalShellStart() {}

}  // namespace cmdtree
