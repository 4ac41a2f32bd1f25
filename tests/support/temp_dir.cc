#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <process.h>
#endif

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tervio-test-XXXXXX").string();
#ifdef _WIN32
  // mkdtemp is POSIX; a counter and the process id give a unique name here.
  static int counter = 0;
  pattern.resize(pattern.size() - 6);
  pattern += std::to_string(_getpid()) + "-" + std::to_string(counter++);
  std::filesystem::create_directories(pattern);
  path_ = pattern;
#else
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view content) const {
  // From UTF-8 on every system: a narrow text alone would be read in the ANSI code page on Windows.
  const std::filesystem::path file =
      path_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
  std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

}  // namespace testing_support
