// What the command tree needs from the operating system. One implementation per system:
// platform_posix.cc and platform_win32.cc.
#pragma once

#include <string_view>

#include "cmdtree/command.h"

namespace cmdtree {

// The argument words of the process, its program path left out. On Windows they come from the
// wide command line, converted to UTF-8.
Words ArgumentWords(int argc, char** argv);

// On Windows, when the parent process is the graphical shell: writes the refusal to standard
// error, waits five seconds and ends the process with status 1. Elsewhere it does nothing.
void RefuseGraphicalShellStart();

}  // namespace cmdtree
