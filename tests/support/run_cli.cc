#include "run_cli.h"

#include <cstdlib>
#include <fstream>

#include "temp_dir.h"

namespace testing_support {
namespace {

void WriteFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace

std::filesystem::path CliProgram() { return TERVIO_CLI_PROGRAM; }

CliResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const CliOptions& options) {
  const TempDir home;
  const TempDir fresh_work;
  const std::filesystem::path work =
      options.working_dir.empty() ? fresh_work.path() : options.working_dir;
  for (const auto& [name, content] : options.home_files) WriteFile(home.path() / name, content);
  for (const auto& [name, content] : options.work_files) WriteFile(work / name, content);

  std::map<std::string, std::string> variables;
  const char* path = std::getenv("PATH");
  variables["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
  if (!options.unset_home) variables["HOME"] = home.path().string();
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<std::string> envp;
  for (const auto& [name, value] : variables) envp.push_back(name + "=" + value);

  const std::string program = (options.program.empty() ? CliProgram() : options.program).string();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnAndCapture(program, argv, envp, work);
}

}  // namespace testing_support
