// The folder new tabs of a mode start in, through the command's row, over the
// mode's connected folders in a real store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumivar/agent/store_fixture.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using agent_test::json_text;

class ModeFolderTest : public agent_test::StoreTest {};

TEST_F(ModeFolderTest, answers_the_project_folder_or_the_missing_one) {
  test_support::TempDir project;
  const std::string usable = fs::canonical(project.path()).string();
  const std::string gone = (project.path() / "gone").string();
  // m1: a folder that no longer exists, then a usable one. m2: only the gone one.
  // general: folders of the general mode are never asked for.
  add_folder("d1", "m1", gone, 1);
  add_folder("d2", "m1", usable, 2);
  add_folder("d3", "m2", gone, 3);
  add_folder("d4", "general", usable, 4);
  struct Case {
    std::string mode_id;  // the key's JSON
    std::string answer;
  };
  const Case cases[] = {
      {json_text("m1"), R"({"path":)" + json_text(usable) + R"(,"missing":null})"},
      {json_text("m2"), R"({"path":null,"missing":)" + json_text(gone) + "}"},
      {json_text("no-such-mode"), R"({"path":null,"missing":null})"},
      {json_text("general"), R"({"path":null,"missing":null})"},
      {json_text(""), R"({"path":null,"missing":null})"},
      {"null", R"({"path":null,"missing":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_id);
    EXPECT_EQ(call("lumivar_mode_folder", R"({"modeId":)" + c.mode_id + "}"), "json " + c.answer);
  }
  EXPECT_EQ(call("lumivar_mode_folder"), R"(json {"path":null,"missing":null})");
}

}  // namespace
