// The run that the client's tests send, in-process and against the stand-in: every field set,
// the Git token also in the clone URL's user information.
#pragma once

#include <string_view>

#include "client/requests.h"

namespace client {

inline RuvoRun TestRun(std::string_view token) {
  return {.token = token,
          .user = "test-user",
          .verbose = false,
          .operation_version = "1.2.0",
          .platform_version = "8.1",
          .composer_update_constraints = false,
          .vcs_provider = "gitlab",
          .git_auto_merge = "yes",
          .git_host = "https://git.example",
          .git_namespace = "team",
          .git_project = "app",
          .git_branch_target = "release/2.0",
          .git_clone_url = "https://ci:test-git-token@git.example/team/app.git",
          .git_tervio_user = "ci bot",
          .git_tervio_token = "test-git-token",
          .composer_config = ""};
}

// As the settings mark them: of the trigger's fields, only the Git token is secret.
inline bool GitTokenSecret(std::string_view field) { return field == "git_tervio_token"; }

}  // namespace client
