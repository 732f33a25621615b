// The clusterer's tunable thresholds. Every threshold is read through tune()
// with its key and default where it is used. Development builds may override
// them with BRISVALE_CLUSTER_TUNE ("JOIN=0.65,MARGIN=0.1"), read once per
// process; any other build, an unset variable or text that is not valid
// leaves every default in force.
//
// tune() may be called from any thread: the table is built once under a
// once-only initialisation and never changes afterwards.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"

namespace speaker_diarization::clustering {

inline constexpr std::string_view tune_variable = "BRISVALE_CLUSTER_TUNE";

using TuneTable = std::map<std::string, float, std::less<>>;

// Splits at ",", each piece at its first "="; key and value trimmed of white
// space; a piece without "=" or whose value is no decimal number is ignored;
// a later key replaces an earlier one. Keys are case-sensitive.
TuneTable parse_tune(std::string_view text);

// The table a process with `env` builds: empty unless `dev_build` and the
// variable holds valid UTF-8 text.
TuneTable tune_table_from(const core::env::Env& env, bool dev_build);

// The override of `key` in the process's table, else `default_value`.
float tune(std::string_view key, float default_value);

}  // namespace speaker_diarization::clustering
