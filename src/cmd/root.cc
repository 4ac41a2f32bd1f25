#include "cmd/root.h"

#include "cmd/ruvo.h"
#include "cmdtree/run.h"

namespace cmd {

cmdtree::Command rootCmd;
std::string cfgFile;

void initConfig() {
  // Settings: environment prefix and lookup, then the configuration file and its
  // "Using config file:" line. Comes with the settings store.
}

namespace {

void RegisterRoot() {
  cmdtree::OnInitialize(initConfig);
  // Not bound to the settings store: its value reaches initConfig through cfgFile alone.
  cmdtree::Flag& config = rootCmd.persistent_flags.AddString(
      "config", '\0', "", "config file (default is $HOME/.tervio-cli.yaml)", &cfgFile);
  // The formats the settings store reads a named file in, chosen by its exact extension; shell
  // completion offers only files with one of them.
  config.value_file_extensions = {"json", "toml", "yaml",   "yml",    "properties", "props",
                                  "prop", "hcl",  "tfvars", "dotenv", "env",        "ini"};
}

}  // namespace

void Register() {
  rootCmd.use = "tervio-cli";
  rootCmd.short_desc = "Tervio cloud CLI";
  rootCmd.long_desc =
      "This application is your CLI for the Orbalune, providing you with our cloud "
      "functionalities.";
  rootCmd.version = std::string(version);
  RegisterRuvo(rootCmd);
  RegisterRoot();
}

void Execute(int argc, char** argv) {
  Register();
  const base::Status status = cmdtree::ExecuteProcess(rootCmd, argc, argv);
  if (status.ok()) return;
  // Written after the report on standard error, so it comes last on a shared terminal.
  cmdtree::Out().Write(status.error().message + "\n");
  cmdtree::Exit(1);
}

}  // namespace cmd
