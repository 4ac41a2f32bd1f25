// The clone-URL split, compared with a matcher written here by hand, and the fallback that fills
// git_host, git_namespace and git_project from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "cmd/ruvo.h"
#include "cmdtree/command.h"
#include "environment/environment.h"
#include "settings/store.h"

namespace {

// The first position, from the left, where "http://" or "https://", a host, "/", a namespace,
// "/" and a project (with an optional final ".git" left out) reach the end of the text. Host and
// namespace hold no "/"; the project is not empty and holds no line feed.
std::optional<cmd::GitParts> ReferenceSplit(std::string_view url) {
  for (size_t start = 0; start < url.size(); ++start) {
    std::string_view rest = url.substr(start);
    size_t scheme = 0;
    if (rest.starts_with("https://")) {
      scheme = 8;
    } else if (rest.starts_with("http://")) {
      scheme = 7;
    } else {
      continue;
    }
    const size_t host_end = rest.find('/', scheme);
    if (host_end == std::string_view::npos || host_end == scheme) continue;
    const size_t ns_end = rest.find('/', host_end + 1);
    if (ns_end == std::string_view::npos || ns_end == host_end + 1) continue;
    std::string_view project = rest.substr(ns_end + 1);
    if (project.empty() || project.find('\n') != std::string_view::npos) continue;
    if (project.size() > 4 && project.ends_with(".git")) project.remove_suffix(4);
    return cmd::GitParts{std::string(rest.substr(0, host_end)),
                         std::string(rest.substr(host_end + 1, ns_end - host_end - 1)),
                         std::string(project)};
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const std::optional<cmd::GitParts> parts = cmd::SplitCloneUrl(url);
  fuzz::Check(parts == ReferenceSplit(url), "the split differs from the reference");

  static const environment::MapEnvironment env({{"TERVIO_GIT_PROJECT", "env-project"}});
  settings::Global() = settings::Store(env);
  settings::Global().SetEnvPrefix("TERVIO");
  settings::Global().AutomaticEnv();
  settings::Global().SetOverride("git_clone_url", settings::Value::Text(std::string(url)));
  cmdtree::Command command;
  cmd::fallbackGitVars(command, settings::Global());
  const settings::Store& store = settings::Global();
  fuzz::Check(store.GetString("git_project") == "env-project", "the environment lost to the URL");
  if (parts) {
    fuzz::Check(store.GetString("git_host") == parts->host, "git_host not derived");
    fuzz::Check(store.GetString("git_namespace") == parts->git_namespace,
                "git_namespace not derived");
  } else {
    fuzz::Check(!store.IsSet("git_host") && !store.IsSet("git_namespace"),
                "parts derived from a URL that does not split");
  }
  return 0;
}
