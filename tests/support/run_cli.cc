#include "run_cli.h"

#include <cstdlib>
#include <fstream>

#include "build_paths.h"
#include "temp_dir.h"

namespace testing_support {
namespace {

void WriteFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A path from UTF-8 text on every system (on Windows a narrow text alone is read in the ANSI code
// page).
std::filesystem::path Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::filesystem::path CliProgram() {
  // TERVIO_TEST_PROGRAM names another program to run in its place, such as a launcher that runs a
  // packed release program inside an otherwise empty root.
  if (const char* other = std::getenv("TERVIO_TEST_PROGRAM"); other != nullptr && *other != '\0') {
    return other;
  }
  // On Windows the built-in path is a rooted one without a drive; made absolute, it names the
  // drive too, and stays valid for a program started in another working directory.
  std::error_code ignored;
  return std::filesystem::absolute(BuildPath(TERVIO_CLI_PROGRAM), ignored);
}

std::string_view HomeVariable() {
#ifdef _WIN32
  return "USERPROFILE";
#else
  return "HOME";
#endif
}

std::string NativePath(std::string_view path) {
  std::string native(path);
#ifdef _WIN32
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
#endif
  return native;
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

CliResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const CliOptions& options) {
  const TempDir home;
  const TempDir fresh_work;
  const std::filesystem::path work =
      options.working_dir.empty() ? fresh_work.path() : options.working_dir;
  for (const auto& [name, content] : options.home_files)
    WriteFile(home.path() / Path(name), content);
  for (const auto& [name, content] : options.work_files) WriteFile(work / Path(name), content);

  std::map<std::string, std::string> variables = SystemVariables();
  if (!options.unset_home) variables[std::string(HomeVariable())] = Utf8(home.path());
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<std::string> envp;
  for (const auto& [name, value] : variables) envp.push_back(name + "=" + value);

  const std::string program = Utf8(options.program.empty() ? CliProgram() : options.program);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnAndCapture(program, argv, envp, work, options);
}

}  // namespace testing_support
