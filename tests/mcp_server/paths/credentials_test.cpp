#include "mcp_server/paths/credentials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

namespace {

// Canonical paths as the guard hands them over, and whether each holds keys or
// credentials: the names, folders and sequences of the lists, in other cases,
// next to ordinary files of similar names that pass.
TEST(mcp_path_credentials, names_folders_and_sequences) {
  struct Case {
    std::string_view path;
    bool refused;
  };
  const Case cases[] = {
      // Shell, database and interpreter histories.
      {"/home/u/.bash_history", true},
      {"/home/u/.zsh_history", true},
      {"/home/u/.zhistory", true},
      {"/home/u/.histfile", true},
      {"/home/u/.history", true},
      {"/home/u/.sh_history", true},
      {"/home/u/.local/share/fish/fish_history", true},
      {"/home/u/.psql_history", true},
      {"/home/u/.mysql_history", true},
      {"/home/u/.sqlite_history", true},
      {"/home/u/.rediscli_history", true},
      {"/home/u/.dbshell", true},
      {"/home/u/.python_history", true},
      {"/home/u/.node_repl_history", true},
      {"/home/u/project/.Bash_History", true},
      {"/home/u/project/history", false},
      {"/home/u/project/edit_history", false},  // no leading dot: an ordinary file
      {"/home/u/project/.history.md", false},
      // Password and token files.
      {"/home/u/.pgpass", true},
      {"/home/u/.my.cnf", true},
      {"/home/u/.git-credentials", true},
      {"/home/u/.gitcookies", true},
      {"/home/u/.Xauthority", true},
      {"/run/user/1000/gdm/Xauthority", true},
      {"/home/u/.ICEauthority", true},
      {"/home/u/.vault-token", true},
      {"/home/u/.boto", true},
      {"/home/u/.s3cfg", true},
      {"/home/u/.databrickscfg", true},
      {"/home/u/.config/gcloud/application_default_credentials.json", true},
      {"/home/u/adc/application_default_credentials.json", true},
      {"/home/u/.terraform.d/credentials.tfrc.json", true},
      {"/home/u/.terraform.d/plugins/x", true},
      {"/home/u/.oci/config", true},
      {"/home/u/.config/gh/hosts.yml", true},
      {"/home/u/.config/doctl/config.yaml", true},
      {"/home/u/project/gh/hosts.yml", false},
      {"/home/u/.config/ghostty/config", false},
      // Browser profiles.
      {"/home/u/.mozilla/firefox/abc.default/logins.json", true},
      {"/home/u/.config/google-chrome/Default/Login Data", true},
      {"/home/u/.config/chromium/Default/Cookies", true},
      {"/home/u/.config/BraveSoftware/Brave-Browser/Default", true},
      {"/home/u/.config/microsoft-edge/Default", true},
      {"/home/u/.config/vivaldi/Default", true},
      {"/home/u/.config/opera/Default", true},
      {"/home/u/snap/firefox/common/.mozilla", true},
      {"/home/u/snap/chromium/common/chromium/Default", true},
      {"/home/u/.var/app/org.mozilla.firefox/data", true},
      {"/home/u/.var/app/com.google.chrome/config", true},
      {"/home/u/.var/app/org.chromium.Chromium/config", true},
      {"/home/u/src/chromium/README.md", false},  // a checkout of the browser's sources
      {"/home/u/src/firefox/README.md", false},
      // A project's git configuration, and its git folder as a whole.
      {"/home/u/project/.git/config", true},
      {"/home/u/project/.git/config/inner", true},
      {"/home/u/project/.GIT/CONFIG", true},
      {"/home/u/project/.git", true},
      {"/home/u/project/.git/HEAD", false},
      {"/home/u/project/config", false},
      {"/home/u/project/.gitignore", false},
      {"/home/u/project/docs/git/config", false},
      // What was refused before stays refused.
      {"/home/u/.ssh/id_ed25519", true},
      {"/home/u/project/.env", true},
      {"/home/u/project/server.pem", true},
      {"/home/u/project/notes.md", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mcp_server::paths::holds_credentials(std::filesystem::path(c.path)), c.refused);
  }
}

}  // namespace
