#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>

#include "base/wide_text.h"
#include "run_cli.h"

namespace testing_support {
namespace {

using base::Narrow;

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const { DeleteProcThreadAttributeList(list); }
};

// One word of a command line, quoted so that the C runtime's and CommandLineToArgvW's splitting
// give it back unchanged: backslashes count only before a quote.
void AppendQuoted(std::wstring& line, std::wstring_view word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote itself.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');  // before the closing quote
  line += L'"';
}

// The command line of `argv`. The first word is the program: it ends at its closing quote and
// knows no escapes.
std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line = L"\"" + base::Widen(argv.empty() ? std::string() : argv[0]) + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) {
    line += L' ';
    AppendQuoted(line, base::Widen(argv[i]));
  }
  return line;
}

// "NAME=value\0...\0\0", sorted by name regardless of letter case as Windows keeps it.
std::wstring EnvironmentBlock(const std::vector<std::string>& envp) {
  std::vector<std::wstring> entries;
  for (const std::string& entry : envp) entries.push_back(base::Widen(entry));
  const auto name_of = [](const std::wstring& entry) { return entry.substr(0, entry.find(L'=')); };
  std::sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(name_of(a).c_str(), -1, name_of(b).c_str(), -1, TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Reads the pipe until the writing side is closed, or until `sink` holds `limit` bytes.
void ReadAll(HANDLE pipe, std::string& sink,
             std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  char buffer[65536];
  DWORD n = 0;
  while (sink.size() < limit) {
    const auto wanted = static_cast<DWORD>(std::min(sizeof buffer, limit - sink.size()));
    if (!ReadFile(pipe, buffer, wanted, &n, nullptr) || n == 0) break;
    sink.append(buffer, n);
  }
}

}  // namespace

std::map<std::string, std::string> SystemVariables() {
  // SystemRoot: the socket and crypto libraries find their providers through it.
  std::map<std::string, std::string> variables;
  for (const wchar_t* name : {L"PATH", L"SystemRoot", L"SystemDrive", L"windir"}) {
    wchar_t value[32767];
    const DWORD size = GetEnvironmentVariableW(name, value, std::size(value));
    if (size > 0 && size < std::size(value)) variables[Narrow(name)] = Narrow({value, size});
  }
  return variables;
}

CliResult SpawnAndCapture(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& envp,
                          const std::filesystem::path& working_dir, const CliOptions& options) {
  CliResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE raw[4] = {};
  if (!CreatePipe(&raw[0], &raw[1], &inheritable, 0) ||
      !CreatePipe(&raw[2], &raw[3], &inheritable, 0)) {
    ADD_FAILURE() << "CreatePipe: error " << GetLastError();
    for (HANDLE h : raw) HandleCloser()(h);
    return result;
  }
  Handle out_read(raw[0]), out_write(raw[1]), err_read(raw[2]), err_write(raw[3]);
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
  if (null_input.get() == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open NUL: error " << GetLastError();
    return result;
  }

  // The child inherits these three handles and no other.
  HANDLE inherited[3] = {null_input.get(), out_write.get(), err_write.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
    ADD_FAILURE() << "InitializeProcThreadAttributeList: error " << GetLastError();
    return result;
  }
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter> attributes(list);
  UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  // Closed standard streams: no handles at all, and none inherited.
  const bool inherit = !options.close_standard_streams;
  if (inherit) {
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = err_write.get();
    startup.lpAttributeList = attributes.get();
  }

  const std::wstring application = base::Widen(program);
  std::wstring command_line = CommandLine(argv);  // CreateProcessW may write into it
  std::wstring environment = EnvironmentBlock(envp);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit,
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
                      working_dir.wstring().c_str(), &startup.StartupInfo, &process)) {
    ADD_FAILURE() << "CreateProcessW " << program << ": error " << GetLastError();
    return result;
  }
  Handle process_handle(process.hProcess);
  CloseHandle(process.hThread);
  // Only the child holds the writing ends now, so the reads end when it does.
  out_write.reset();
  err_write.reset();
  null_input.reset();
  if (options.on_started) options.on_started(static_cast<int>(process.dwProcessId));

  // Both pipes at once, so that a full one can never block the child. Standard output's reader
  // may leave early: closing its end makes the child's later writes fail.
  std::thread err_reader([&] { ReadAll(err_read.get(), result.err); });
  ReadAll(out_read.get(), result.out, options.out_limit);
  out_read.reset();
  err_reader.join();

  WaitForSingleObject(process_handle.get(), INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process_handle.get(), &status)) {
    ADD_FAILURE() << "GetExitCodeProcess: error " << GetLastError();
    return result;
  }
  result.status = static_cast<int>(status);
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process_handle.get(), &memory, sizeof memory)) {
    result.peak_rss_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  return result;
}

}  // namespace testing_support
