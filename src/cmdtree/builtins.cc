#include "cmdtree/builtins.h"

#include <array>

#include "base/text.h"
#include "cmdtree/completion.h"
#include "cmdtree/errors.h"
#include "cmdtree/lookup.h"
#include "cmdtree/screens.h"
#include "console/console.h"

namespace cmdtree {
namespace {

// "@NAME@" in the long descriptions below stands for the root's name (FillTemplate).
constexpr std::string_view kCompletionLong =
    "Generate the autocompletion script for @NAME@ for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n";

struct ShellText {
  std::string_view name;
  std::string_view long_desc;
  bool flags_in_use_line;
};

constexpr std::array<ShellText, 4> kShells = {{
    {"bash",
     "Generate the autocompletion script for the bash shell.\n\n"
     "This script depends on the 'bash-completion' package.\n"
     "If it is not installed already, you can install it via your OS's package manager.\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(@NAME@ completion bash)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t@NAME@ completion bash > /etc/bash_completion.d/@NAME@\n\n"
     "#### macOS:\n\n"
     "\t@NAME@ completion bash > $(brew --prefix)/etc/bash_completion.d/@NAME@\n\n"
     "You will need to start a new shell for this setup to take effect.\n",
     false},
    {"zsh",
     "Generate the autocompletion script for the zsh shell.\n\n"
     "If shell completion is not already enabled in your environment you will need\n"
     "to enable it.  You can execute the following once:\n\n"
     "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(@NAME@ completion zsh); compdef _@NAME@ @NAME@\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t@NAME@ completion zsh > \"${fpath[1]}/_@NAME@\"\n\n"
     "#### macOS:\n\n"
     "\t@NAME@ completion zsh > $(brew --prefix)/share/zsh/site-functions/_@NAME@\n\n"
     "You will need to start a new shell for this setup to take effect.\n",
     true},
    {"fish",
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t@NAME@ completion fish | source\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t@NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish\n\n"
     "You will need to start a new shell for this setup to take effect.\n",
     true},
    {"powershell",
     "Generate the autocompletion script for powershell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t@NAME@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your powershell profile.\n",
     true},
}};

Command& RootOf(Command& command) {
  Command* root = &command;
  while (root->parent != nullptr) root = root->parent;
  return *root;
}

base::Status RunHelp(Command& command, const Words& words) {
  Command& root = RootOf(command);
  Found found = Lookup(root, words);
  if (!found.status.ok()) {
    console::Err().Write("Unknown help topic " + base::QuoteList(words) + "\n" + UsageText(root));
    return {};
  }
  EnsureHelpFlag(*found.command);
  console::Out().Write(HelpScreen(*found.command));
  return {};
}

base::Status NoWords(Command& command, const Words& words) {
  if (!words.empty()) return UnknownCommand(words.front(), command.Path());
  return {};
}

base::Status RunShell(Command& command, const Words& /*words*/) {
  const Flag* no_descriptions = command.local_flags.Find("no-descriptions");
  const bool descriptions = no_descriptions == nullptr || no_descriptions->value != "true";
  base::Result<std::string> script =
      CompletionScript(command.Name(), RootOf(command).Name(), descriptions);
  if (!script.ok()) return script.error();
  if (!console::Out().Write(script.value())) {
    return base::Error{"writing the completion script failed"};
  }
  return {};
}

base::Status AtLeastOneWord(Command& /*command*/, const Words& words) {
  if (words.empty()) return TooFewArgs(1, 0);
  return {};
}

base::Status RunCompletionRequest(Command& command, const Words& words) {
  const bool descriptions = command.called_as != kCompletionRequestNoDesc;
  base::Result<CompletionAnswerText> answer =
      CompletionAnswer(RootOf(command), words, descriptions);
  if (!answer.ok()) return answer.error();
  console::Out().Write(answer.value().out);
  console::Err().Write(answer.value().err);
  return {};
}

}  // namespace

void AddHelpCommand(Command& root) {
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->short_desc = "Help about any command";
  help->long_desc = "Help provides help for any command in the application.\nSimply type " +
                    std::string(root.Name()) + " help [path to command] for full details.";
  help->run = RunHelp;
  root.AddCommand(std::move(help));
}

void AddCompletionCommand(Command& root) {
  auto completion = std::make_unique<Command>();
  completion->use = "completion";
  completion->short_desc = "Generate the autocompletion script for the specified shell";
  completion->long_desc = FillTemplate(kCompletionLong, root.Name(), true);
  for (const ShellText& shell : kShells) {
    auto command = std::make_unique<Command>();
    command->use = std::string(shell.name);
    command->short_desc = "Generate the autocompletion script for " + std::string(shell.name);
    command->long_desc = FillTemplate(shell.long_desc, root.Name(), true);
    command->disable_flags_in_use_line = !shell.flags_in_use_line;
    command->args_validator = NoWords;
    command->run = RunShell;
    command->local_flags.AddBool("no-descriptions", '\0', false, "disable completion descriptions");
    completion->AddCommand(std::move(command));
  }
  root.AddCommand(std::move(completion));
}

std::unique_ptr<Command> NewCompletionRequestCommand() {
  auto request = std::make_unique<Command>();
  request->use = std::string(kCompletionRequest) + " [command-line]";
  request->aliases = {std::string(kCompletionRequestNoDesc)};
  request->short_desc = "Request shell completion choices for the specified command-line";
  request->long_desc =
      "Request shell completion choices for the specified command-line.\n"
      "The shell completion scripts call this command; it is not meant to be typed.";
  request->hidden = true;
  request->disable_flag_parsing = true;
  request->disable_flags_in_use_line = true;
  request->args_validator = AtLeastOneWord;
  request->run = RunCompletionRequest;
  return request;
}

base::Result<std::string> CompletionScript(std::string_view shell, std::string_view root_name,
                                           bool descriptions) {
  if (shell == "bash") return BashScript(root_name, descriptions);
  if (shell == "zsh") return ZshScript(root_name, descriptions);
  if (shell == "fish") return FishScript(root_name, descriptions);
  if (shell == "powershell") return PowerShellScript(root_name, descriptions);
  return base::Error{"no completion script for the shell " + base::Quote(shell)};
}

base::Result<CompletionAnswerText> CompletionAnswer(Command& root, const Words& words,
                                                    bool descriptions) {
  if (words.empty()) return TooFewArgs(1, 0);
  const Completions completions = Complete(root, words);
  return CompletionAnswerText{.out = AnswerLines(completions, descriptions),
                              .err = DirectiveLine(completions.directive)};
}

}  // namespace cmdtree
