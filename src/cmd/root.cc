#include "cmd/root.h"

#include <optional>
#include <span>
#include <string_view>

#include "cmd/ruvo.h"
#include "cmdtree/run.h"
#include "console/console.h"
#include "environment/environment.h"
#include "settings/config_search.h"
#include "settings/store.h"

namespace cmd {

cmdtree::Command& rootCmd = *new cmdtree::Command;
std::string cfgFile;

namespace {

// Where the configuration file is searched when --config is not given.
#ifdef _WIN32
constexpr std::string_view kHomeVariable = "USERPROFILE";
constexpr std::string_view kHomeNotDefined = "%userprofile% is not defined";
#else
constexpr std::string_view kHomeVariable = "HOME";
constexpr std::string_view kHomeNotDefined = "$HOME is not defined";
#endif

}  // namespace

void initConfig() {
  settings::Store& store = settings::Global();
  store.SetEnvPrefix("TERVIO");
  store.AutomaticEnv();
  if (!cfgFile.empty()) {
    store.SetConfigFile(cfgFile);
  } else {
    const std::optional<std::string> home = environment::ProcessEnvironment().Get(kHomeVariable);
    if (!home || home->empty()) console::CheckErr(base::Error{std::string(kHomeNotDefined)});
    store.AddConfigPath(*home);
    store.SetConfigType("yaml");
    store.SetConfigName(".cli");
  }
  // A file that is missing or does not parse is passed over in silence: the run goes on without
  // it, and the checks report whatever is then missing.
  if (store.ReadInConfig().ok()) {
    console::Err().Write("Using config file: " + store.ConfigFileUsed() + "\n");
  }
}

namespace {

void RegisterRoot() {
  cmdtree::OnInitialize(initConfig);
  // Not bound to the settings store: its value reaches initConfig through cfgFile alone.
  cmdtree::Flag& config = rootCmd.persistent_flags.AddString(
      "config", '\0', "", "config file (default is $HOME/.tervio-cli.yaml)", &cfgFile);
  // A named file is read in the format its exact extension names; shell completion offers only
  // files with one of them.
  const std::span<const std::string_view> formats = settings::ConfigFormats();
  config.value_file_extensions.assign(formats.begin(), formats.end());
}

}  // namespace

void Register() {
  rootCmd.use = "tervio-cli";
  rootCmd.short_desc = "Tervio cloud CLI";
  rootCmd.long_desc =
      "This application is your CLI for the Orbalune, providing you with our cloud "
      "functionalities.";
  rootCmd.version = std::string(version);
  RegisterRuvo(rootCmd, settings::Global());
  RegisterRoot();
}

void Execute(int argc, char** argv) {
  Register();
  const base::Status status = cmdtree::ExecuteProcess(rootCmd, argc, argv);
  if (status.ok()) return;
  // Written after the report on standard error, so it comes last on a shared terminal.
  console::Out().Write(status.error().message + "\n");
  console::Exit(1);
}

}  // namespace cmd
