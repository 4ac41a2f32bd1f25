#include "cmd/ruvo.h"

#include <memory>

#include <re2/re2.h>

namespace cmd {

cmdtree::Command* ruvoCmd = nullptr;

void RegisterRuvo(cmdtree::Command& root) {
  auto ruvo = std::make_unique<cmdtree::Command>();
  ruvo->use = "ruvo";
  ruvo->short_desc = "Tervio cloud CLI RUVO";
  ruvo->long_desc = "The RUVO command allows you to trigger an RUVO run";
  ruvo->persistent_pre_run = [](cmdtree::Command& command, const cmdtree::Words&) -> base::Status {
    fallbackGitVars(command);
    validateFlags(command);
    return {};
  };
  ruvo->run = [](cmdtree::Command&, const cmdtree::Words&) -> base::Status {
    // The run (access token, then the trigger request) comes with the service client.
    return {};
  };

  cmdtree::FlagSet& flags = ruvo->local_flags;
  flags.AddString("user", 'u', "", "User (required)");
  flags.AddString("pass", 'p', "", "Password (required)");
  flags.AddBool("verbose", 'v', false, "Verbose mode");
  flags.AddString("operation_version", '\0', "", "Tervio operation version eg. 1.2.0.");
  flags.AddString("platform_version", '\0', "", "PHP version that RUVO will use eg. 8.1.");
  flags.AddBool("composer_update_constraints", '\0', false, "Composer update constraints.");
  flags.AddString("composer_config", '\0', "", "Composer additional configuration.");
  flags.AddString("vcs_provider", 'g', "", "The VCS provider that RUVO will use.");
  flags.AddString("git_auto_merge", 'm', "", "Automaticaly merge to target branch.");
  flags.AddString("git_host", '\0', "", "The Git host that RUVO will use.");
  flags.AddString("git_namespace", '\0', "",
                  "The Github owner or Gitlab groups. This value is optional.");
  flags.AddString("git_project", '\0', "", "The Git repo that RUVO will use.");
  flags.AddString("git_branch_target", 'b', "", "The Git branch that RUVO will use.");
  flags.AddString("git_clone_url", 'c', "", "The Git clone url that RUVO will use.");
  flags.AddString("git_tervio_user", 'a', "", "The Git user that RUVO will use.");
  flags.AddString("git_tervio_token", 't', "", "The Git token that RUVO will use.");

  ruvoCmd = &root.AddCommand(std::move(ruvo));
  // Binding each of these flags to the settings store under its own name comes with the store.
}

std::optional<GitParts> SplitCloneUrl(std::string_view url) {
  // Latin-1 makes the pattern match bytes: a URL holding invalid UTF-8 still derives, and for
  // valid UTF-8 the parts are the same as when matching characters. RE2 searches unanchored with
  // leftmost-first semantics (so the lazy project part and the optional ".git" behave as in a
  // backtracking matcher) in time linear in the URL's length.
  static const RE2 pattern(R"((https?://[^/]+)/([^/]+)/(.+?)(?:\.git)?$)", [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
  }());
  GitParts parts;
  if (!RE2::PartialMatch(re2::StringPiece(url.data(), url.size()), pattern, &parts.host,
                         &parts.git_namespace, &parts.project)) {
    return std::nullopt;
  }
  return parts;
}

void fallbackGitVars(cmdtree::Command& /*command*/) {
  // Derivation of git_host, git_namespace and git_project from git_clone_url: comes with the
  // settings store.
}

void validateFlags(cmdtree::Command& /*command*/) {
  // Required marks for the flags that no source sets: comes with the settings store.
}

}  // namespace cmd
