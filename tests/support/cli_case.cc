/*
 * Plays a command-line case in a temporary directory that holds a home and a work folder.
 * ExpectCli makes the two folders first, because their paths are placeholder values, then passes
 * the case's file contents, variable values, words and program path through one fill step. RunCli
 * receives the results, and the expected texts get the same fill before they are compared.
 */
#include "cli_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_paths.h"
#include "run_cli.h"
#include "standin.h"
#include "temp_dir.h"

namespace testing_support {
namespace {

// A path from UTF-8 text on every system.
std::filesystem::path Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void WriteFiles(const std::filesystem::path& dir, const std::map<std::string, std::string>& files,
                const Placeholders& placeholders) {
  for (const auto& [name, content] : files) {
    const std::filesystem::path file = dir / Path(name);
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps line ends as the case gives them on every system.
    std::ofstream stream(file, std::ios::binary);
    stream << Substituted(content, placeholders);
  }
}

}  // namespace

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

void ExpectCli(const CliCase& c, const Placeholders& more) {
  const TempDir root;
  const std::filesystem::path home_dir = root.path() / "home";
  const std::filesystem::path work_dir = root.path() / "work";
  std::filesystem::create_directories(home_dir);
  std::filesystem::create_directories(work_dir);
  const std::string home = Utf8(home_dir);
  Placeholders placeholders = {{"@HOME@", home}, {"@WORK@", Utf8(work_dir)}};
  placeholders.insert(placeholders.end(), more.begin(), more.end());
  const auto fill = [&](const std::string& text) { return Substituted(text, placeholders); };
  WriteFiles(home_dir, c.home_files, placeholders);
  WriteFiles(work_dir, c.work_files, placeholders);

  std::map<std::string, std::string> env = {{"HTTPS_PROXY", ""}};
  if (!c.unset_home) env[std::string(HomeVariable())] = home;
  // Comes last, so a case can override HTTPS_PROXY or the home variable.
  for (const auto& [name, value] : c.env) env[name] = fill(value);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(fill(arg));
  // RunCli would otherwise point the home variable at a fresh directory of its own; here env alone
  // decides it, so a case with unset_home gets none unless c.env names it.
  CliOptions options = {.unset_home = true, .working_dir = work_dir};
  if (!c.program.empty()) options.program = work_dir / Path(fill(c.program));

  const CliResult r = RunCli(args, env, options);
  EXPECT_EQ(r.out, fill(c.expected.out));
  EXPECT_EQ(ReplaceLogStamps(r.err), fill(c.expected.err));
  EXPECT_EQ(r.status, c.expected.status);
}

std::string Data(const std::string& name) {
  std::ifstream file(SourcePath("tests/data/cli/" + name), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace testing_support
