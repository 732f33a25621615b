// Telling an agent program by a process's name and arguments, and finding the
// nearest one below a tab's process in an in-memory process table that behaves
// as /proc does: a full refresh gives names and parents only, command lines
// come from a refresh by id, and a process may end between the two.
#include "lumivar/term/agent_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumivar/term/connector.h"
#include "lumivar/term/process_table.h"

namespace {

using lumivar::term::Process;
using lumivar::term::ProcessTable;
using lumivar::tool::AgentProcess;
using lumivar::tool::Connector;
using lumivar::tool::ConnectorKind;

// Checks how a connector is matched against a process name and arguments, how the search below a
// root pid picks its answer, and what counts as a child of a tab's process. A list of Proc goes
// into a ScriptedSource, which refreshed_table wraps in a ProcessTable and refreshes once, so a
// test starts with names and parents but no command lines. The source can also note the pids it is
// asked to read, so that a test can check the reading as well as the answer. Cases sit in tables,
// and the `what` text names the row that failed.
constexpr Connector claude{ConnectorKind::claude};
constexpr Connector codex{ConnectorKind::codex};
constexpr Connector pi{ConnectorKind::pi};

// One process of a scripted table; `ends_before_read` makes it end between
// the full refresh and the reading of its command line.
struct Proc {
  pid_t pid = 0;
  // Empty for a process without a parent, such as the init row with pid 1 below.
  std::optional<pid_t> parent;
  std::string name;
  std::vector<std::string> arguments;
  bool ends_before_read = false;
};

// Both calls answer from the same fixed list, so the only difference between a listing and a later
// read is the command line, or a process marked as ended.
class ScriptedSource final : public lumivar::term::ProcessSource {
 public:
  // `reads` is borrowed and may be null when a test does not care; otherwise it must outlive the
  // table that owns this source.
  ScriptedSource(std::vector<Proc> processes, std::set<pid_t>* reads)
      : processes_(std::move(processes)), reads_(reads) {}

  Result<std::vector<Process>> list() override {
    std::vector<Process> out;
    // Arguments are left empty even when the script has them, so code that matches on arguments
    // must ask for a read first. Processes with `ends_before_read` are still listed.
    for (const Proc& p : processes_) out.push_back({p.pid, p.parent, p.name, {}, false});
    return out;
  }
  std::optional<Process> read(pid_t pid) override {
    // Noted before the lookup, so a read that finds nothing is recorded too.
    if (reads_ != nullptr) reads_->insert(pid);
    for (const Proc& p : processes_) {
      if (p.pid == pid && !p.ends_before_read) {
        return Process{p.pid, p.parent, p.name, p.arguments, false};
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<Proc> processes_;
  std::set<pid_t>* reads_;
};

// The full refresh happens here, so the returned table already knows names and parents. A failed
// refresh is reported but does not stop the test.
ProcessTable refreshed_table(std::vector<Proc> processes, std::set<pid_t>* reads = nullptr) {
  ProcessTable table(std::make_unique<ScriptedSource>(std::move(processes), reads));
  EXPECT_TRUE(table.refresh_all().has_value());
  return table;
}

// A line of `length` shells below `root`, pids root+1 ..., with `last` at the end.
std::vector<Proc> chain(pid_t root, int length, Proc last) {
  // For example, chain(1000, 16, claude) gives bash 1000, sh 1001 to 1015 and claude 1016, so
  // `last` sits exactly `length` levels below the root. With a length of 1 the loop adds nothing
  // and `last` is a direct child.
  std::vector<Proc> out{{root, 1, "bash", {}}};
  for (int i = 1; i < length; ++i) out.push_back({root + i, root + i - 1, "sh", {"sh"}});
  // The pid and parent the caller put in `last` are overwritten, which is why callers pass 0 and
  // an empty parent.
  last.pid = root + length;
  last.parent = root + length - 1;
  out.push_back(std::move(last));
  return out;
}

TEST(connector_is, by_package_text_name_and_first_argument) {
  struct Case {
    std::string_view what;
    Connector connector;
    std::string name;
    std::vector<std::string> arguments;
    bool expected;
  };
  // The name rows compare the stem without regard to ASCII case, so codex.exe matches but
  // claude-code does not. The package rows find the package text within an argument, whatever the
  // case or the kind of slash. The stem of an argument counts for the first one only: "/bin/codex"
  // after "--x" is no match.
  const Case cases[] = {
      {"program name", claude, "claude", {}, true},
      {"name in other ASCII case", claude, "CLaude", {}, true},
      {"name with an extension", codex, "codex.exe", {}, true},
      {"name as a path", pi, "/usr/local/bin/pi", {}, true},
      {"longer name", claude, "claude-code", {}, false},
      {"hidden file is its own stem", claude, ".claude", {}, false},
      {"empty name", claude, "", {}, false},
      {"package in a script path",
       claude,
       "node",
       {"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js"},
       true},
      {"backslashes and capitals",
       codex,
       "node.exe",
       {"node", R"(C:\Users\me\npm\node_modules\@OpenAI\Codex\bin\cli.js)"},
       true},
      {"package of another agent",
       codex,
       "node",
       {"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js"},
       false},
      {"first argument's stem", codex, "node", {"/home/u/.local/bin/codex", "--yolo"}, true},
      {"only the first argument's stem counts", codex, "node", {"--x", "/bin/codex"}, false},
      {"pi-server is not pi by name", pi, "pi-server", {"pi-server", "--port", "8"}, false},
      {"pi-server running the package",
       pi,
       "pi-server",
       {"pi-server", "/opt/@earendil-works/pi-coding-agent/dist/cli.js"},
       true},
      {"unscoped package text in capitals", pi, "node", {"node", "/opt/PI-CODING-AGENT/x"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lumivar::tool::is(c.connector, c.name, c.arguments), c.expected);
  }
}

TEST(agent_in_tree, finds_the_nearest_agent_below_the_root) {
  const std::string claude_script = "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js";
  struct Case {
    std::string_view what;
    std::vector<Proc> processes;
    pid_t root;
    std::optional<AgentProcess> expected;
  };
  // Depth decides first: in the wrapper case 120 is listed first but hangs below 150, so 150 at
  // depth 1 wins. Table order only settles equal depths. Where one process fits two agents, as
  // codex running the Claude Code script does, the order in which connectors are tried decides.
  // The two chains fix the depth limit at 16, and the cycle rows would hang a search that follows
  // parents without a bound. A root missing from the table still has its children found by their
  // parent pid.
  const Case cases[] = {
      {"node running the Claude Code package",
       {{100, 1, "bash", {"bash"}}, {101, 100, "node", {"node", claude_script}}},
       100,
       AgentProcess{claude, 101}},
      {"a wrapper at depth 1 beats node at depth 2, though met later",
       {{100, 1, "bash", {}},
        {120, 150, "node", {"node", claude_script}},
        {150, 100, "claude", {"claude"}}},
       100,
       AgentProcess{claude, 150}},
      {"equal depths: the first in the table",
       {{100, 1, "bash", {}}, {103, 100, "codex", {}}, {105, 100, "claude", {}}},
       100,
       AgentProcess{codex, 103}},
      {"Claude Code is tried before Codex",
       {{100, 1, "bash", {}}, {101, 100, "codex", {"codex", claude_script}}},
       100,
       AgentProcess{claude, 101}},
      {"pi-server by name only",
       {{100, 1, "bash", {}}, {101, 100, "pi-server", {"pi-server"}}},
       100,
       std::nullopt},
      {"pi-server running pi-coding-agent",
       {{100, 1, "bash", {}}, {101, 100, "pi-server", {"pi-server", "/x/pi-coding-agent/cli.js"}}},
       100,
       AgentProcess{pi, 101}},
      {"no agent below",
       {{100, 1, "bash", {}}, {101, 100, "sleep", {"sleep", "9"}}},
       100,
       std::nullopt},
      {"an agent elsewhere", {{100, 1, "bash", {}}, {200, 1, "claude", {}}}, 100, std::nullopt},
      {"the root itself is never the answer", {{100, 1, "claude", {"claude"}}}, 100, std::nullopt},
      {"a root that has gone", {{101, 100, "claude", {}}}, 100, AgentProcess{claude, 101}},
      {"depth 16 is found", chain(1000, 16, {0, {}, "claude", {}}), 1000,
       AgentProcess{claude, 1016}},
      {"depth 17 is not", chain(1000, 17, {0, {}, "claude", {}}), 1000, std::nullopt},
      {"a cycle away from the root ends",
       {{100, 1, "bash", {}}, {201, 202, "sh", {}}, {202, 201, "sh", {}}, {203, 202, "claude", {}}},
       100,
       std::nullopt},
      {"a cycle through the root: the root is still not the answer",
       {{100, 101, "claude", {}}, {101, 100, "sh", {}}},
       100,
       std::nullopt},
      {"an agent that ends before its command line is read is skipped",
       {{100, 1, "bash", {}}, {101, 100, "claude", {}, true}, {102, 101, "codex", {}}},
       100,
       AgentProcess{codex, 102}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table for each case, because the search reads command lines into it and a process
    // may vanish on the way.
    ProcessTable table = refreshed_table(c.processes);
    EXPECT_EQ(lumivar::tool::agent_in_tree(table, c.root), c.expected);
  }
}

TEST(agent_in_tree, reads_command_lines_only_below_the_root) {
  std::set<pid_t> reads;
  ProcessTable table = refreshed_table({{1, std::nullopt, "init", {}},
                                        {100, 1, "bash", {}},
                                        {101, 100, "node", {"node", "/x/@openai/codex/cli.js"}},
                                        {102, 101, "node", {"node"}},
                                        {200, 1, "bash", {}},
                                        {201, 200, "node", {"node"}}},
                                       &reads);
  // Codex is already found at depth 1, yet 102 at depth 2 is read as well: the command lines below
  // the root are read without stopping at the first match. The root itself, its parent and the
  // neighbouring tree of 200 stay unread.
  EXPECT_EQ(lumivar::tool::agent_in_tree(table, 100), (AgentProcess{codex, 101}));
  EXPECT_EQ(reads, (std::set<pid_t>{101, 102}));
  // An empty tree reads nothing.
  reads.clear();
  // 102 has no children, so there is nothing to read for it.
  EXPECT_EQ(lumivar::tool::agent_in_tree(table, 102), std::nullopt);
  EXPECT_TRUE(reads.empty());
}

TEST(has_children, any_child_but_a_console_host) {
  struct Case {
    std::string_view what;
    std::vector<Proc> processes;
    bool expected;
  };
  // Console hosts are told by name in any ASCII case. Only direct children count: 102 names 101 as
  // its parent, not 100, so the last row has no child.
  const Case cases[] = {
      {"no child", {{100, 1, "bash", {}}}, false},
      {"a child", {{100, 1, "bash", {}}, {101, 100, "vim", {}}}, true},
      {"only a console host", {{100, 1, "bash", {}}, {101, 100, "ConHost.EXE", {}}}, false},
      {"a console host and a child",
       {{100, 1, "bash", {}}, {101, 100, "conhost.exe", {}}, {102, 100, "vim", {}}},
       true},
      {"only a grandchild", {{100, 1, "bash", {}}, {102, 101, "vim", {}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A const table is enough, as names and parents from the full refresh decide the answer.
    const ProcessTable table = refreshed_table(c.processes);
    EXPECT_EQ(lumivar::tool::has_children(table, 100), c.expected);
  }
}

}  // namespace
