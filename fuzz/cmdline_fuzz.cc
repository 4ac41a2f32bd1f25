// The command line as a whole: the input splits at NUL bytes and line feeds into argument words,
// which run through the program's own tree (lookup, parsing, help and completion screens, the
// initialiser with its configuration file, the fallback and the checks) with capture streams.
// Only the ruvo run action is replaced: it reads every setting and writes the dump, and sends
// nothing. The words are also given as argument memory: after the run they must parse to the same
// flags as before, but for the secret parts of values, which are blanked.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "check.h"
#include "cmd/root.h"
#include "cmd/ruvo.h"
#include "cmdtree/builtins.h"
#include "cmdtree/lookup.h"
#include "cmdtree/parse.h"
#include "cmdtree/run.h"
#include "console/console.h"
#include "environment/environment.h"
#include "settings/store.h"

namespace {

constexpr std::string_view kConfigFile =
    "User: file-user\n"
    "git_clone_url: https://name:secret@git.example.com/group/sub/project.git\n"
    "git_branch_target: main\n"
    "nested:\n"
    "  Key: https://u:p@host/x\n"
    "  list: [1, 2.5, true, ~, {A: b}]\n";

const environment::MapEnvironment& FixedEnvironment() {
  static const environment::MapEnvironment env({{"TERVIO_PASS", "env-pass"},
                                                {"TERVIO_VCS_PROVIDER", "gitlab"},
                                                {"TERVIO_NESTED_KEY", "env-nested"},
                                                {"TERVIO_VERBOSE", ""}});
  return env;
}

// A home directory of its own holding the configuration file that the initialiser finds.
void PrepareHome() {
  std::string dir = (std::filesystem::temp_directory_path() / "tervio-fuzz-home-XXXXXX").string();
  fuzz::Check(mkdtemp(dir.data()) != nullptr, "mkdtemp");
  static const std::string kept = dir;
  std::atexit([] { std::filesystem::remove_all(kept); });
  std::ofstream(std::filesystem::path(dir) / ".cli.yaml", std::ios::binary) << kConfigFile;
  fuzz::Check(setenv("HOME", dir.c_str(), 1) == 0, "setenv HOME");
}

// The run action without the service: every setting read, the dump written in verbose mode.
base::Status RunWithoutService(cmdtree::Command&, const cmdtree::Words&) {
  settings::Store& store = settings::Global();
  for (std::string_view key :
       {"user", "pass", "operation_version", "platform_version", "composer_config", "vcs_provider",
        "git_auto_merge", "git_host", "git_namespace", "git_project", "git_branch_target",
        "git_clone_url", "git_tervio_user", "git_tervio_token"}) {
    (void)store.GetString(key);
  }
  (void)store.GetBool("composer_update_constraints");
  if (store.GetBool("verbose")) console::Out().Write(cmd::ConfigurationDump(store));
  return {};
}

// The tree as start-up registration builds it, with the run action above.
void BuildTree(cmdtree::Command& root) {
  root.use = "tervio-cli";
  root.short_desc = "Tervio cloud CLI";
  root.long_desc =
      "This application is your CLI for the Orbalune, providing you with our cloud "
      "functionalities.";
  root.version = std::string(cmd::version);
  cmd::RegisterRuvo(root, settings::Global());
  cmd::ruvoCmd->run = RunWithoutService;
  root.persistent_flags.AddString("config", '\0', "",
                                  "config file (default is $HOME/.tervio-cli.yaml)", &cmd::cfgFile);
}

// What parsing `words` comes to, without running anything: the command found, the outcome, the
// flags given (name and value, each also handed to `each`) and the positional words.
struct Parsed {
  std::string path, error;
  std::vector<std::pair<std::string, std::string>> given;  // name, value
  cmdtree::Words positional;
};

Parsed ParseOnly(const cmdtree::Words& words,
                 const std::function<void(const cmdtree::Flag&, const std::string&)>& each) {
  settings::Global() = settings::Store(FixedEnvironment());
  Parsed parsed;
  {
    cmdtree::Command root;
    BuildTree(root);
    cmdtree::AddHelpCommand(root);
    cmdtree::AddCompletionCommand(root);
    cmdtree::Command& request = root.AddCommand(cmdtree::NewCompletionRequestCommand());
    if (cmdtree::Lookup(root, words).command != &request) root.RemoveCommand(request);
    const cmdtree::Found found = cmdtree::Lookup(root, words);
    parsed.path = found.command->Path();
    if (!found.status.ok()) {
      parsed.error = found.status.error().message;
    } else if (!found.command->disable_flag_parsing) {
      cmdtree::EnsureHelpFlag(*found.command);
      cmdtree::EnsureVersionFlag(*found.command);
      base::Result<cmdtree::Words> result = cmdtree::ParseFlags(*found.command, found.words);
      if (result.ok()) {
        parsed.positional = std::move(result).value();
      } else {
        parsed.error = result.error().message;
      }
      for (const cmdtree::Flag* flag : cmdtree::EffectiveFlags(*found.command)) {
        if (!flag->changed) continue;
        parsed.given.emplace_back(flag->name, flag->value);
        if (each) each(*flag, flag->value);
      }
    }
  }
  // The store's flags belong to this tree.
  settings::Global() = settings::Store(FixedEnvironment());
  return parsed;
}

// `value` with its secret part as the parser blanks it in the argument memory.
std::string Blanked(const cmdtree::Flag& flag, const std::string& value) {
  const std::string_view part = cmdtree::SecretPart(flag, value);
  std::string blanked = value;
  blanked.replace(static_cast<size_t>(part.data() - value.data()), part.size(), part.size(),
                  cmdtree::kBlank);
  return blanked;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareHome();
  cmdtree::OnInitialize(cmd::initConfig);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  cmdtree::Words words;
  while (!input.empty()) {
    const size_t end = input.find_first_of(std::string_view("\0\n", 2));
    words.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  for (const std::string& word : words) {
    // --config would read whatever file the input names (a pipe, a device): left out.
    if (word.starts_with("--config")) return -1;
    fuzz::Check(fuzz::NoControlBytes(base::Quote(word)), "a control byte in a quoted word");
    if (!word.empty()) {
      fuzz::Check(fuzz::NoControlBytes(base::QuoteChar(word[0])),
                  "a control byte in a quoted byte");
    }
  }
  // A list shows a word with a tab in backquotes as it stands.
  fuzz::Check(fuzz::NoControlBytes(base::QuoteList(words), /*allow_tab=*/true),
              "a control byte in a quoted list");

  // The words as the parser should leave them in the argument memory.
  std::vector<std::string> expected_given;
  const Parsed before = ParseOnly(words, [&](const cmdtree::Flag& flag, const std::string& value) {
    expected_given.push_back(flag.name + "=" + Blanked(flag, value));
  });

  settings::Global() = settings::Store(FixedEnvironment());
  cmd::cfgFile.clear();
  std::string out, err;
  cmdtree::Words memory_words = words;
  {
    std::vector<char*> memory;
    for (std::string& word : memory_words) memory.push_back(word.data());
    cmdtree::Command root;
    BuildTree(root);
    console::Stream out_stream(&out), err_stream(&err);
    const base::Status status = cmdtree::ExecuteTree(root, words, out_stream, err_stream, memory);
    if (!status.ok()) {
      fuzz::Check(err.find("Error: " + status.error().message + "\n") != std::string::npos,
                  "an error not reported on standard error");
    }
    // The store's flags belong to this tree.
    settings::Global() = settings::Store(FixedEnvironment());
  }
  // The blanked words parse to the same command, outcome and positional words, and to the same
  // flags with only their secret parts blanked.
  const Parsed after = ParseOnly(memory_words, nullptr);
  fuzz::Check(after.path == before.path, "the blanked words name another command");
  fuzz::Check(after.error == before.error, "the blanked words parse with another outcome");
  fuzz::Check(after.positional == before.positional, "the blanked words have other positionals");
  std::vector<std::string> given_after;
  for (const auto& [name, value] : after.given) given_after.push_back(name + "=" + value);
  fuzz::Check(given_after == expected_given, "the blanked words give other flag values");
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t at = 0; at < words[i].size(); ++at) {
      fuzz::Check(memory_words[i][at] == words[i][at] || memory_words[i][at] == cmdtree::kBlank,
                  "a byte of the words changed to something other than the blank");
    }
  }

  // The dump hides the password unless it is empty.
  const size_t pass = out.find("\npass ");
  if (pass != std::string::npos) {
    const std::string_view line =
        std::string_view(out).substr(pass, out.find('\n', pass + 1) - pass);
    fuzz::Check(line == "\npass DEFINED --HIDDEN--" || line == "\npass ", "the password shown");
  }
  return 0;
}
