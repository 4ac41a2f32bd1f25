/*
 * Supplies the argument words on Windows and turns away a start from the graphical shell. The
 * words come from the wide command line rather than argv and are converted to UTF-8. The refusal
 * depends on the parent's executable name, which is looked up in a snapshot of the running
 * processes.
 */
#include <windows.h>

#include "cmdtree/platform.h"
// After windows.h, which it needs.
#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <memory>

#include "base/wide_text.h"
#include "console/console.h"

namespace cmdtree {
namespace {

std::string Utf8(const wchar_t* wide) { return base::Narrow(wide); }

// CommandLineToArgvW returns the pointers and their strings as one block, so a single LocalFree
// releases them all.
struct LocalFreeDeleter {
  void operator()(wchar_t** p) const { LocalFree(p); }
};
struct HandleCloser {
  void operator()(void* h) const { CloseHandle(h); }
};

// The executable file name of the parent process, or "" when it cannot be found.
std::wstring ParentExeName() {
  std::unique_ptr<void, HandleCloser> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // Failure is reported as INVALID_HANDLE_VALUE, not null, so the pointer must let go of it before
  // its deleter tries to close it.
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    snapshot.release();
    return {};
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      found = true;
      break;
    }
  }
  if (!found) return {};
  // A second walk from the start is needed because the parent may be listed before this process. A
  // parent that has already ended is not found and gives "".
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == parent) return entry.szExeFile;
  }
  return {};
}

}  // namespace

void ProtectProcess() {}

Words ArgumentWords(int /*argc*/, char** /*argv*/) {
  Words words;
  int count = 0;
  std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return words;
  // Word 0 is the program path, so the copy starts at 1.
  for (int i = 1; i < count; ++i) words.push_back(Utf8(wide.get()[i]));
  return words;
}

std::span<char*> ArgumentMemory(int /*argc*/, char** /*argv*/) { return {}; }

void RefuseGraphicalShellStart() {
  // Exact and case-sensitive: a parent called "Explorer.exe" is not the graphical shell here.
  if (ParentExeName() != L"explorer.exe") return;
  console::Err().Write(
      "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  Sleep(5000);
  console::Exit(1);
}

}  // namespace cmdtree
