// Statement helpers shared by the row operations: run one statement with a
// single failure label, read every row with a label for row failures.
#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/detail/columns.h"
#include "platform/sqlite/sqlite.h"

namespace mode_files::storage::detail {

// Prepares, binds with `bind` and steps once; every failure is `label`.
template <class Bind>
Status run_once(platform::sqlite::Connection& connection, std::string_view sql,
                std::string_view label, Bind bind) {
  Result<platform::sqlite::Statement> statement = connection.prepare(sql);
  if (!statement.has_value()) return error(labelled(label, statement.error()));
  if (Status bound = bind(*statement); !bound.has_value()) {
    return error(labelled(label, bound.error()));
  }
  if (Result<platform::sqlite::Step> step = statement->step(); !step.has_value()) {
    return error(labelled(label, step.error()));
  }
  return {};
}

// run_once on the statement `guard` keeps compiled for its store.
template <class Bind>
Status run_cached(Guard& guard, std::string_view sql, std::string_view label, Bind bind) {
  Result<platform::sqlite::Statement*> statement = guard.cached(sql);
  if (!statement.has_value()) return error(labelled(label, statement.error()));
  if (Status bound = bind(**statement); !bound.has_value()) {
    return error(labelled(label, bound.error()));
  }
  if (Result<platform::sqlite::Step> step = (*statement)->step(); !step.has_value()) {
    return error(labelled(label, step.error()));
  }
  return {};
}

// Every row of a prepared statement through `read`; failures labelled `row_label`.
template <class T, class Read>
Result<std::vector<T>> read_all(platform::sqlite::Statement& statement, std::string_view row_label,
                                Read read) {
  std::vector<T> out;
  Status done = statement.for_each_row([&](const platform::sqlite::Statement& row) -> Status {
    Result<T> item = read(row);
    if (!item.has_value()) return error(std::move(item).error());
    out.push_back(std::move(*item));
    return {};
  });
  if (!done.has_value()) return error(labelled(row_label, done.error()));
  return out;
}

inline Status bind_optional(platform::sqlite::Statement& statement, int index,
                            const std::optional<std::string>& value) {
  if (value.has_value()) return statement.bind_text(index, *value);
  return statement.bind_null(index);
}

}  // namespace mode_files::storage::detail
