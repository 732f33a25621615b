// The system's process table as the search for a tab's agent reads it: per
// process its id, its parent's id, its name and, once read, its command-line
// arguments. The table changes only when refreshed, in one of two ways:
//   refresh_all()   every process's basic facts (id, parent, name); processes
//                   that have ended are dropped and no command line is read;
//   refresh(ids)    the given processes anew with their command lines; one that
//                   has ended stays in the table, marked `ended`.
// Only what the last refresh asked for is current. Entries are kept in
// ascending process id order, the table's own order for every search.
//
// Threads: a table is not thread-safe; its owner guards it (LumivarState holds
// the shared one behind its own mutex). Refreshing reads /proc (blocking file
// I/O): run it on the blocking pool, or briefly where a caller must.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace lumivar::term {

struct Process {
  pid_t pid = 0;
  // None for a process the system gives no parent (parent id 0).
  std::optional<pid_t> parent;
  // Bytes as the system gives them (not necessarily UTF-8).
  std::string name;
  // Bytes as the system gives them; empty until a refresh by id reads them.
  std::vector<std::string> arguments;
  // A refresh by id found the process gone.
  bool ended = false;
};

// Where a table's facts come from: the system's /proc, or a test's own list.
class ProcessSource {
 public:
  virtual ~ProcessSource() = default;
  // Every running process, basic facts only. An error when the list itself
  // cannot be read; a process that ends while it is read is left out.
  virtual Result<std::vector<Process>> list() = 0;
  // One process with its arguments; none when it has ended (also while read).
  virtual std::optional<Process> read(pid_t pid) = 0;
};

// The processes under `root`: /proc/<pid>/stat for the id, parent and name (the
// name lies between the first "(" and the last ")"), /proc/<pid>/cmdline for the
// NUL-separated arguments. Listing error: "{root}: {system's text}".
std::unique_ptr<ProcessSource> proc_source(std::filesystem::path root = "/proc");

class ProcessTable {
 public:
  explicit ProcessTable(std::unique_ptr<ProcessSource> source = proc_source());

  // Replaces the table by every running process's basic facts. When the list
  // cannot be read the table is left empty and the error returned.
  Status refresh_all();
  // Reads the given processes anew, with their command lines; one that has
  // ended is kept and marked `ended`.
  void refresh(std::span<const pid_t> pids);

  // The process with this id, or null.
  const Process* find(pid_t pid) const;
  const std::map<pid_t, Process>& processes() const { return processes_; }

  // Test seam: reads from `source` from now on.
  void set_source(std::unique_ptr<ProcessSource> source);

 private:
  std::unique_ptr<ProcessSource> source_;
  std::map<pid_t, Process> processes_;
};

}  // namespace lumivar::term
