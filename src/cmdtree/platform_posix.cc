#include "cmdtree/platform.h"

namespace cmdtree {

Words ArgumentWords(int argc, char** argv) {
  Words words;
  if (argc > 1) words.assign(argv + 1, argv + argc);
  return words;
}

void RefuseGraphicalShellStart() {}

}  // namespace cmdtree
