// The YAML library's start: its static initialisers, which the build moves out of the program's
// start (cmake/Dependencies.cmake) so that a run that reads no YAML never pays for them.
#pragma once

namespace settings::readers {

// Runs the YAML library's static initialisers the first time it is called; later calls, and
// builds that left them at the program's start, do nothing. Call it before any use of the library.
void StartYamlLibrary();

}  // namespace settings::readers
