// launcher: starts a program with its arguments, waits for it and exits with its status. Tests
// copy it under the names of other programs (explorer.exe) so that the started program sees a
// parent process of that name.
//
//   launcher PROGRAM [ARGS...]
//
// The rest of the launcher's own command line is handed on unchanged, so the words arrive exactly
// as they were quoted. Exit status 127 with a message when PROGRAM cannot be started; 2 on wrong
// usage.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line after its first word: the first word ends at the closing quote when it starts
// with one, else at the first blank; no escapes apply to it.
const wchar_t* AfterFirstWord(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int main() {
  // Messages end in "\n" alone, as every tool of this build writes them.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::wstring command_line = AfterFirstWord(GetCommandLineW());
  if (command_line.empty()) {
    std::fputs("usage: launcher PROGRAM [ARGS...]\n", stderr);
    return 2;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line buffer.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "launcher: cannot start %ls (error %lu)\n", command_line.c_str(),
                 GetLastError());
    return 127;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
