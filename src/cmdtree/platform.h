// What the command tree needs from the operating system. One implementation per system:
// platform_posix.cc and platform_win32.cc.
#pragma once

#include <span>
#include <string_view>

#include "cmdtree/command.h"

namespace cmdtree {

// Keeps others from reading the process's memory: on Linux no core file is written and other
// processes of the same user cannot read its memory or its environment (where TERVIO_PASS may
// be). Called first thing; elsewhere it does nothing.
void ProtectProcess();

// The argument words of the process, its program path left out. On Windows they come from the
// wide command line, converted to UTF-8.
Words ArgumentWords(int argc, char** argv);

// The memory of ArgumentWords that the process list shows, one writable word each, where the
// parser blanks secret values: the program's argv on POSIX systems. Empty on Windows, where the
// words are a converted copy and the command line stays as it was given.
std::span<char*> ArgumentMemory(int argc, char** argv);

// On Windows, when the parent process is the graphical shell: writes the refusal to standard
// error, waits five seconds and ends the process with status 1. Elsewhere it does nothing.
void RefuseGraphicalShellStart();

}  // namespace cmdtree
