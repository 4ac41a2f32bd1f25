// What the command tree needs from the operating system. One implementation per system:
// platform_posix.cc and platform_win32.cc.
#pragma once

#include <string_view>

#include "cmdtree/command.h"

namespace cmdtree {

// The argument words of the process, its program path left out. On Windows they come from the
// wide command line, converted to UTF-8.
Words ArgumentWords(int argc, char** argv);

// Sets the standard streams up for writing line feeds only (binary mode on Windows). On POSIX
// systems also opens /dev/null on each of descriptors 0-2 that is closed, and ignores SIGPIPE, so
// that writing to a closed pipe fails instead of ending the process. Called before anything
// opens a file.
void PrepareStandardStreams();

// Writes all of `text` to the file descriptor; false when that failed.
bool WriteAll(int fd, std::string_view text);

// On Windows, when the parent process is the graphical shell: writes the refusal to standard
// error, waits five seconds and ends the process with status 1. Elsewhere it does nothing.
void RefuseGraphicalShellStart();

}  // namespace cmdtree
