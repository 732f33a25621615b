// The process table read from a /proc-shaped folder made in the test: names
// with spaces and parentheses, missing and broken entries, command lines with
// and without their final NUL, and processes that end between refreshes.
#include "lumivar/term/process_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumivar/term/fixtures.h"

namespace {

namespace fs = std::filesystem;
using lumivar::term::Process;
using lumivar::term::ProcessTable;

void put(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// A process entry: its stat line (the fields after the parent's id do not
// matter here) and, when given, its command line.
void add(const fs::path& root, pid_t pid, std::string_view stat,
         std::optional<std::string_view> cmdline = std::nullopt) {
  const fs::path dir = root / std::to_string(pid);
  put(dir / "stat", stat);
  if (cmdline) put(dir / "cmdline", *cmdline);
}

struct ProcFolder {
  term_test::Folder proc;
  ProcFolder() {
    const fs::path& root = proc.path;
    add(root, 1, "1 (systemd) S 0 1 1 0 -1 4194560 50000\n",
        std::string_view("/sbin/init\0splash\0", 18));
    add(root, 42, "42 (a (b) c)) S 7 42 42 34817 42 4194304\n", std::string_view("", 0));
    add(root, 43, "43 (my node) R 42 43 42 0 -1\n",
        std::string_view("node\0/x/@openai/codex/bin/codex.js\0", 35));
    add(root, 46, "46 (retitled) S 1 46 46 0 -1\n", "codex: working on it");
    put(root / "44" / "cmdline", std::string_view("gone\0", 5));  // no stat: ended
    add(root, 45, "45 broken\n");
    add(root, 47, "47 (no parent) S\n");
    put(root / "sys" / "stat", "1 (not a process) S 0\n");
    put(root / "uptime", "1.0 2.0\n");
  }
};

TEST(proc_source, a_full_refresh_reads_ids_parents_and_names_only) {
  ProcFolder f;
  ProcessTable table(lumivar::term::proc_source(f.proc.path));
  ASSERT_TRUE(table.refresh_all().has_value());
  std::vector<pid_t> pids;
  for (const auto& [pid, process] : table.processes()) pids.push_back(pid);
  EXPECT_EQ(pids, (std::vector<pid_t>{1, 42, 43, 46}));
  EXPECT_EQ(table.find(1)->parent, std::nullopt);
  EXPECT_EQ(table.find(1)->name, "systemd");
  EXPECT_EQ(table.find(42)->name, "a (b) c)");
  EXPECT_EQ(table.find(42)->parent, 7);
  EXPECT_EQ(table.find(43)->name, "my node");
  EXPECT_EQ(table.find(43)->parent, 42);
  for (const auto& [pid, process] : table.processes()) {
    EXPECT_TRUE(process.arguments.empty()) << pid;
    EXPECT_FALSE(process.ended) << pid;
  }
}

TEST(proc_source, a_refresh_by_id_reads_command_lines_and_keeps_ended_processes) {
  ProcFolder f;
  ProcessTable table(lumivar::term::proc_source(f.proc.path));
  ASSERT_TRUE(table.refresh_all().has_value());
  const pid_t wanted[] = {1, 42, 43, 44, 46};
  table.refresh(wanted);
  EXPECT_EQ(table.find(1)->arguments, (std::vector<std::string>{"/sbin/init", "splash"}));
  EXPECT_TRUE(table.find(42)->arguments.empty());
  EXPECT_EQ(table.find(43)->arguments,
            (std::vector<std::string>{"node", "/x/@openai/codex/bin/codex.js"}));
  // A process that rewrote its command line without NULs: one argument.
  EXPECT_EQ(table.find(46)->arguments, std::vector<std::string>{"codex: working on it"});
  // An id with no readable entry is not added.
  EXPECT_EQ(table.find(44), nullptr);

  fs::remove_all(f.proc.path / "43");
  const pid_t again[] = {43};
  table.refresh(again);
  ASSERT_NE(table.find(43), nullptr);
  EXPECT_TRUE(table.find(43)->ended);
  // The next full refresh drops it.
  ASSERT_TRUE(table.refresh_all().has_value());
  EXPECT_EQ(table.find(43), nullptr);
}

TEST(proc_source, an_unreadable_process_folder_is_an_error_and_empties_the_table) {
  ProcFolder f;
  ProcessTable table(lumivar::term::proc_source(f.proc.path));
  ASSERT_TRUE(table.refresh_all().has_value());
  table.set_source(lumivar::term::proc_source(f.proc.path / "missing"));
  const Status listed = table.refresh_all();
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), (f.proc.path / "missing").string() + ": No such file or directory");
  EXPECT_TRUE(table.processes().empty());
}

TEST(proc_source, the_real_proc_holds_this_process_and_its_command_line) {
  ProcessTable table;
  ASSERT_TRUE(table.refresh_all().has_value());
  const pid_t self = ::getpid();
  ASSERT_NE(table.find(self), nullptr);
  EXPECT_EQ(table.find(self)->parent, ::getppid());
  const pid_t wanted[] = {self};
  table.refresh(wanted);
  ASSERT_FALSE(table.find(self)->arguments.empty());
  EXPECT_EQ(fs::path(table.find(self)->arguments.front()).filename(),
            fs::read_symlink("/proc/self/exe").filename());
}

}  // namespace
