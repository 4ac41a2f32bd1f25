#include <windows.h>

#include "base/wide_text.h"
#include "environment/environment.h"

namespace environment {
namespace {

using base::Narrow;
using base::Widen;

// Windows keeps the environment in UTF-16 and matches names regardless of letter case.
class WindowsEnvironment : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) const override {
    const std::wstring wide_name = Widen(name);
    // The size includes the terminating NUL; 0 with ERROR_ENVVAR_NOT_FOUND means no variable.
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(size, L'\0');
    // The variable may change between the two calls; retry while the buffer is too small.
    for (;;) {
      const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
      if (got == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (got < size) {
        value.resize(got);
        return Narrow(value);
      }
      size = got;
      value.assign(size, L'\0');
    }
  }

  std::vector<std::string> Names() const override {
    std::vector<std::string> names;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return names;
    // "NAME=value\0NAME=value\0\0"; entries such as "=C:=C:\dir" name per-drive directories.
    for (const wchar_t* entry = block; *entry != L'\0';) {
      const std::wstring_view text(entry);
      const size_t eq = text.find(L'=', 1);
      if (eq != std::wstring_view::npos) names.push_back(Narrow(text.substr(0, eq)));
      entry += text.size() + 1;
    }
    FreeEnvironmentStringsW(block);
    return names;
  }

  bool NamesIgnoreCase() const override { return true; }
};

}  // namespace

const Environment& ProcessEnvironment() {
  static const WindowsEnvironment env;
  return env;
}

}  // namespace environment
