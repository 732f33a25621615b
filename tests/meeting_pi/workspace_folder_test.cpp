// The mode's context workspace a sync hands the worker.
#include "meeting_pi/workspace_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/crypto.h"

namespace {

namespace fs = std::filesystem;

struct WorkspaceFolderWorld {
  WorkspaceFolderWorld() {
    root = fs::temp_directory_path() /
           ("pi-workspace-" + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    host.local_data_dir = root;
    host.signed_in_uid = [this]() -> Result<std::string> {
      if (!signed_in) return error("Unauthorized");
      return std::string("user-1");
    };
  }
  ~WorkspaceFolderWorld() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path mode_folder(const std::string& mode) const {
    return root / "mode-context" / core::crypto::sha256_hex("user-1") / mode;
  }

  fs::path root;
  bool signed_in = true;
  mode_files::context_workspace::Host host;
};

TEST(meeting_pi_workspace_folder, general_is_made_other_modes_only_found) {
  WorkspaceFolderWorld world;
  using meeting_pi::context_workspace_dir;
  // No mode: "general" in a live meeting, "general-chat" in a general chat,
  // made owner-only when missing.
  EXPECT_EQ(context_workspace_dir(world.host, "", true), world.mode_folder("general"));
  EXPECT_TRUE(fs::is_directory(world.mode_folder("general")));
  EXPECT_EQ(fs::status(world.mode_folder("general")).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(context_workspace_dir(world.host, "  ", false), world.mode_folder("general-chat"));
  EXPECT_EQ(context_workspace_dir(world.host, " general ", true), world.mode_folder("general"));
  // A mode whose workspace was never prepared has none, and none is made.
  EXPECT_EQ(context_workspace_dir(world.host, "custom", true), std::nullopt);
  EXPECT_FALSE(fs::exists(world.mode_folder("custom")));
  fs::create_directories(world.mode_folder("custom"));
  EXPECT_EQ(context_workspace_dir(world.host, "custom", true), world.mode_folder("custom"));
  // An id that would name another folder, or nobody signed in: none.
  EXPECT_EQ(context_workspace_dir(world.host, "../custom", true), std::nullopt);
  world.signed_in = false;
  EXPECT_EQ(context_workspace_dir(world.host, "", true), std::nullopt);
}

}  // namespace
