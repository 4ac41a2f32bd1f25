#include "cmd/ruvo.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "client/client.h"
#include "client/url.h"
#include "console/console.h"
#include "settings/store.h"

namespace cmd {
namespace {

bool IsEmptyText(const settings::Value& value) {
  return value.kind == settings::ValueKind::kText && value.text.empty();
}

// The part of a key after its last ".": all settings splits the keys of maps, but a map inside a
// list keeps its dotted keys whole.
std::string_view LastPart(std::string_view key) { return key.substr(key.rfind('.') + 1); }

// In place, however deep the tree: the value of every map entry whose key (or its last part) is a
// secret setting becomes the mask text unless it is empty text, and every other text has the user
// information of a URL masked.
void Mask(settings::Value& value, const settings::Store& store) {
  if (value.kind == settings::ValueKind::kText) value.text = client::MaskUrlValue(value.text);
  for (settings::Value& item : value.list) Mask(item, store);
  for (auto& [key, item] : value.map) {
    if (store.IsSecret(LastPart(key)) && !IsEmptyText(item)) {
      item = settings::Value::Text(std::string(settings::kHiddenText));
    } else {
      Mask(item, store);
    }
  }
}

}  // namespace

cmdtree::Command* ruvoCmd = nullptr;

void RegisterRuvo(cmdtree::Command& root, settings::Store& store) {
  auto ruvo = std::make_unique<cmdtree::Command>();
  ruvo->use = "ruvo";
  ruvo->short_desc = "Tervio cloud CLI RUVO";
  ruvo->long_desc = "The RUVO command allows you to trigger an RUVO run";
  ruvo->persistent_pre_run = [&store](cmdtree::Command& command,
                                      const cmdtree::Words&) -> base::Status {
    fallbackGitVars(command, store);
    validateFlags(command, store);
    return {};
  };
  ruvo->run = [&store](cmdtree::Command&, const cmdtree::Words&) -> base::Status {
    Run(store);
    return {};
  };

  cmdtree::FlagSet& flags = ruvo->local_flags;
  flags.AddString("user", 'u', "", "User (required)");
  flags.AddString("pass", 'p', "", "Password (required)").secret = true;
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
  flags.AddString("git_clone_url", 'c', "", "The Git clone url that RUVO will use.").secret_part =
      client::UrlUserInfo;
  flags.AddString("git_tervio_user", 'a', "", "The Git user that RUVO will use.");
  flags.AddString("git_tervio_token", 't', "", "The Git token that RUVO will use.").secret = true;

  // Exactly the sixteen flags above: help is created only when ruvo runs, so it is never a key.
  for (const cmdtree::Flag* flag : flags.Sorted()) store.BindFlag(flag->name, *flag);
  ruvoCmd = &root.AddCommand(std::move(ruvo));
}

std::optional<GitParts> SplitCloneUrl(std::string_view url) {
  // The URL's bytes are searched for the first place that starts "http://" or "https://" and goes
  // on with a host up to the next "/", a namespace up to the one after, and a project that runs
  // from there to the very end without a line feed; the project loses one final ".git" unless
  // nothing else would remain of it. Invalid UTF-8 is bytes like any other. A start reads no
  // further than its own two slashes, and the next start can only begin after them, so a URL of
  // any length is read in linear time.
  constexpr std::string_view kGitSuffix = ".git";
  const std::size_t last_line_feed = url.rfind('\n');
  for (std::size_t at = url.find("http"); at != std::string_view::npos;
       at = url.find("http", at + 1)) {
    std::size_t scheme_end = at + 4;
    if (scheme_end < url.size() && url[scheme_end] == 's') ++scheme_end;
    if (url.substr(scheme_end, 3) != "://") continue;
    const std::size_t host_end = url.find('/', scheme_end + 3);
    if (host_end == std::string_view::npos || host_end == scheme_end + 3) continue;
    const std::size_t namespace_end = url.find('/', host_end + 1);
    if (namespace_end == std::string_view::npos || namespace_end == host_end + 1) continue;
    const std::size_t project_begin = namespace_end + 1;
    if (project_begin == url.size()) continue;
    if (last_line_feed != std::string_view::npos && last_line_feed >= project_begin) continue;
    std::string_view project = url.substr(project_begin);
    if (project.size() > kGitSuffix.size() && project.ends_with(kGitSuffix)) {
      project.remove_suffix(kGitSuffix.size());
    }
    return GitParts{std::string(url.substr(at, host_end - at)),
                    std::string(url.substr(host_end + 1, namespace_end - host_end - 1)),
                    std::string(project)};
  }
  return std::nullopt;
}

void fallbackGitVars(cmdtree::Command& /*command*/, settings::Store& store) {
  const std::optional<GitParts> parts = SplitCloneUrl(store.GetString("git_clone_url"));
  if (!parts) return;
  const std::pair<const char*, const std::string&> derived[] = {
      {"git_host", parts->host},
      {"git_namespace", parts->git_namespace},
      {"git_project", parts->project},
  };
  for (const auto& [key, part] : derived) {
    if (!store.IsSet(key) && !part.empty()) store.SetOverride(key, settings::Value::Text(part));
  }
}

void validateFlags(cmdtree::Command& command, const settings::Store& store) {
  // Settings a run can do without; the flag check marks every other one that no source sets.
  static constexpr std::array<std::string_view, 7> kExempt = {
      "config",           "help",
      "verbose",          "operation_version",
      "platform_version", "composer_update_constraints",
      "composer_config"};
  for (cmdtree::Flag* flag : cmdtree::EffectiveFlags(command)) {
    if (store.IsSet(flag->name)) continue;
    if (std::find(kExempt.begin(), kExempt.end(), flag->name) != kExempt.end()) continue;
    flag->required = true;
  }
}

std::string ConfigurationDump(const settings::Store& store) {
  settings::Value all = store.AllSettings();
  Mask(all, store);
  std::string dump = "Configuration\n-------------\n";
  for (const auto& [key, value] : all.map) {
    dump += key;
    dump += ' ';
    dump += settings::PrintedForm(value);
    dump += '\n';
  }
  return dump;
}

void Run(settings::Store& store) {
  const std::string user = store.GetString("user");
  const std::string pass = store.GetString("pass");
  const bool verbose = store.GetBool("verbose");
  const std::string operation_version = store.GetString("operation_version");
  const std::string platform_version = store.GetString("platform_version");
  const bool composer_update_constraints = store.GetBool("composer_update_constraints");
  const std::string composer_config = store.GetString("composer_config");
  const std::string vcs_provider = store.GetString("vcs_provider");
  const std::string git_auto_merge = store.GetString("git_auto_merge");
  const std::string git_host = store.GetString("git_host");
  const std::string git_namespace = store.GetString("git_namespace");
  const std::string git_project = store.GetString("git_project");
  const std::string git_branch_target = store.GetString("git_branch_target");
  const std::string git_clone_url = store.GetString("git_clone_url");
  const std::string git_tervio_user = store.GetString("git_tervio_user");
  const std::string git_tervio_token = store.GetString("git_tervio_token");

  if (verbose) console::Out().Write(ConfigurationDump(store));

  // Both requests log their own failures; a run that was not queued ends with status 1.
  const std::optional<std::string> token = client::GetAccessToken(user, pass);
  if (!token) console::Exit(1);
  const client::TriggerOutcome outcome = client::TriggerRuvo(
      *token, user, verbose, operation_version, platform_version, composer_update_constraints,
      vcs_provider, git_auto_merge, git_host, git_namespace, git_project, git_branch_target,
      git_clone_url, git_tervio_user, git_tervio_token, composer_config);
  if (outcome != client::TriggerOutcome::kQueued) console::Exit(1);
}

}  // namespace cmd
