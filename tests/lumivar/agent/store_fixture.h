// Tab tests that also need the mode-file store: the fixture of fixtures.h with
// "alice"'s real store open (shared by the whole program, because opening it
// derives the key) and its mode-file tables emptied before each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "lumivar/agent/fixtures.h"
#include "mode_files/folder_links.h"
#include "mode_files/mode_files_fixture.h"
#include "mode_files/storage/directory_rows.h"

namespace agent_test {

class StoreTest : public CreateTest {
 protected:
  void SetUp() override {
    CreateTest::SetUp();
    rag::seams::set_init_mode_file_tables(mode_files::storage::init_mode_files_tables);
    mode_files_test::record_folder_calls(folder_calls_);
    mode_files_test::SharedStore& store = mode_files_test::shared_store();
    if (!store.host) store.host = std::make_unique<user_db_test::FakeHost>();
    if (!rag::commands::rag_ready_for("alice") || !rag::storage::is_open()) {
      store.host->sign_in("alice", mode_files_test::alice_key);
      mode_files_test::open_store(store.host->host());
    }
    mode_files_test::clear_mode_file_tables();
  }
  void TearDown() override {
    mode_files::folder_links::install({});
    CreateTest::TearDown();
  }

  // Connects `path` to mode `mode` as folder `id`; later ones list later.
  static void add_folder(const std::string& id, const std::string& mode, const std::string& path,
                         std::int64_t created_at = 1) {
    ASSERT_TRUE(mode_files::storage::insert_mode_directory({.id = id,
                                                            .mode_id = mode,
                                                            .dir_path = path,
                                                            .file_count = 0,
                                                            .status = "indexed",
                                                            .error_message = std::nullopt,
                                                            .created_at = created_at})
                    .has_value());
  }

  mode_files_test::FolderCalls folder_calls_;
};

}  // namespace agent_test
