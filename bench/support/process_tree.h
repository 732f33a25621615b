// What the processes below this one (WebKit's helpers) cost, read from /proc: their
// ids, their CPU seconds and their proportional memory. For the benches that drive
// real WebKitGTK pages and count the page's share beside their own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench_support {

struct ProcessStat {
  long parent = 0;
  double cpu_seconds = 0;  // user and system time
};

// Every process's parent and CPU seconds.
inline std::map<long, ProcessStat> process_stats() {
  std::map<long, ProcessStat> all;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // After the command: state, ppid, then fields 5 to 13, utime (14) and stime (15).
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    std::string skip;
    for (int i = 0; i < 9; ++i) rest >> skip;
    double user = 0;
    double system = 0;
    rest >> user >> system;
    all[std::stol(name)] = {parent, (user + system) / ticks};
  }
  return all;
}

// The ids of every process below this one.
inline std::vector<long> descendants(const std::map<long, ProcessStat>& all) {
  const long self = getpid();
  std::vector<long> found;
  for (const auto& [pid, stat] : all) {
    for (long up = stat.parent; up > 1;) {
      if (up == self) {
        found.push_back(pid);
        break;
      }
      const auto it = all.find(up);
      if (it == all.end()) break;
      up = it->second.parent;
    }
  }
  return found;
}

// CPU seconds of every process below this one.
inline double helper_cpu_seconds() {
  const std::map<long, ProcessStat> all = process_stats();
  double sum = 0;
  for (long pid : descendants(all)) sum += all.at(pid).cpu_seconds;
  return sum;
}

// A process's proportional set size in MB ("self" for this one), 0 when unreadable.
inline double pss_mb(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/smaps_rollup");
  std::string key;
  double kb = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> kb;
      return kb / 1024.0;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// PSS in MB of this process and of every process below it.
inline double tree_pss_mb() {
  double sum = pss_mb("self");
  for (long pid : descendants(process_stats())) sum += pss_mb(std::to_string(pid));
  return sum;
}

}  // namespace bench_support
