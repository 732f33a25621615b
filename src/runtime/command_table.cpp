#include "runtime/command_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "runtime/command_groups/groups.h"

namespace runtime::command_table {
namespace {

// Each name to the group that holds it, built once. Two groups with one name is a
// programming error caught by the first handler made.
class Lookup {
 public:
  Lookup() {
    for (const ipc::TableEntry& group : command_groups::all()) {
      groups_.push_back(group);
      for (const std::string_view name : group.names) {
        if (!by_name_.emplace(name, groups_.size() - 1).second) {
          std::fprintf(stderr, "command %.*s is in two command groups\n",
                       static_cast<int>(name.size()), name.data());
          std::abort();
        }
      }
    }
  }

  const std::vector<ipc::TableEntry>& groups() const { return groups_; }

  const ipc::TableEntry* find(std::string_view name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : &groups_[found->second];
  }

 private:
  std::vector<ipc::TableEntry> groups_;
  std::unordered_map<std::string_view, std::size_t> by_name_;
};

const Lookup& lookup() {
  static const Lookup instance;
  return instance;
}

}  // namespace

platform::desktop::InvokeHandler make_invoke_handler(const ipc::router::Options& options) {
  const Lookup& table = lookup();
  ipc::CallContext context{options.states, options.runtime};
  ipc::router::Route route = [&table, context = std::move(context)](
                                 platform::desktop::Invocation&& call,
                                 std::shared_ptr<platform::desktop::Reply> reply) {
    const ipc::TableEntry* group = table.find(call.command);
    return group != nullptr && group->route(std::move(call), std::move(reply), context);
  };
  return ipc::router::guard_and_time(std::move(route), options);
}

std::optional<Status> check_recorded_arguments(const platform::desktop::Invocation& call) {
  const ipc::TableEntry* group = lookup().find(call.command);
  if (group == nullptr) return std::nullopt;
  return group->check_arguments(call);
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const ipc::TableEntry& group : lookup().groups()) {
    names.insert(names.end(), group.names.begin(), group.names.end());
  }
  return names;
}

}  // namespace runtime::command_table
