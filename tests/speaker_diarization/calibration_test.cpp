// The calibration lines (key order, rounding, nulls, the fixed check
// thresholds) and the embedding dump (the switch, the file name, the file read
// back with numpy, its private modes, and the failures that stop it).
#include "speaker_diarization/calibration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "speaker_diarization/embedding_dump.h"
#include "support/files.h"

namespace diar_calibration_test {

namespace worker = speaker_diarization::worker;

// Stands in for the real publisher and keeps what the code under test sends out. Log lines gather
// in lines in the order they arrive, and timeline messages are dropped. dir is what dump_dir()
// answers; it starts unset, which the dump has to read as having no folder to write to.
class CalibPublisher final : public worker::Publisher {
 public:
  void timeline(const nlohmann::json&) override {}
  void line(std::string text) override { lines.push_back(std::move(text)); }
  std::optional<std::filesystem::path> dump_dir() override { return dir; }
  std::vector<std::string> lines;
  std::optional<std::filesystem::path> dir;
};

TEST(calibration_round3, halves_go_away_from_zero) {
  struct Case {
    float x;
    double want;
  };
  // 0.8125 is 13/16, which a float holds exactly, so 812.5 is a true tie. Rounding halves to even
  // would give 0.812, while the expected 0.813 and -0.813 move away from zero. 0.81249 lies just
  // under the tie and goes down.
  const Case cases[] = {{0.8125f, 0.813}, {0.81249f, 0.812}, {-0.8125f, -0.813},
                        {1.0f, 1.0},      {0.0f, 0.0},       {0.2f, 0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // This is an exact comparison of doubles. 0.2f widened to double is slightly more than 0.2, so
    // round3 must return the double nearest to the decimal, not the widened float.
    EXPECT_EQ(worker::round3(c.x), c.want);
  }
}

TEST(calibration_segment_line, keys_sorted_values_rounded) {
  // The bank lists R2 before R1 on purpose: the expected text has R1 first under "protos", so the
  // ids are sorted. The recent pairs are a list and keep the order given.
  const worker::CalibrationSegment diag{
      .seq = 7,
      .bank_sims = {{"R2", {1.0f}}, {"R1", {0.8125f, 0.81249f}}},
      .recent_sims = {{5, 0.5f}, {6, -0.25f}},
      .events = {},
  };
  const worker::CalibrationAssignment assignment{
      .cluster_id = "R1", .rule = "join", .scores = {{"R1", 0.8125f}, {"R2", 0.3f}}};
  // Comparing the whole text pins key order and number format, such as 1.0 rather than 1. The
  // first score becomes "win" and the second "runner_up".
  EXPECT_EQ(worker::segment_json(diag, assignment),
            R"({"cluster":"R1","pair":[[5,0.5],[6,-0.25]],"protos":{"R1":[0.813,0.812],)"
            R"("R2":[1.0]},"rule":"join","runner_up":["R2",0.3],"seg_id":7,"win":["R1",0.813]})");
}

TEST(calibration_segment_line, short_score_lists_and_odd_values) {
  struct Case {
    std::string name;
    std::vector<worker::ClusterScore> scores;
    std::string win;
    std::string runner_up;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // JSON has no NaN, so a cosine that is not finite is written as null while its cluster id stays.
  // A finite value outside the cosine range, here 2.0, is passed on without clamping.
  const Case cases[] = {
      {"no scores", {}, "null", "null"},
      {"one score", {{"R3", 0.9f}}, R"(["R3",0.9])", "null"},
      {"a non-finite cosine", {{"R3", nan}, {"R1", 2.0f}}, R"(["R3",null])", R"(["R1",2.0])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line is parsed again so that single fields can be compared without spelling out the
    // whole text for each case.
    const auto line = nlohmann::json::parse(
        worker::segment_json({.seq = 1, .bank_sims = {}, .recent_sims = {}, .events = {}},
                             {.cluster_id = "", .rule = "unlabelled", .scores = c.scores}));
    EXPECT_EQ(line["win"].dump(), c.win);
    EXPECT_EQ(line["runner_up"].dump(), c.runner_up);
    // Having no cluster gives an empty string and an empty bank gives {}, neither of them null. A
    // reader can therefore count on the type of both fields.
    EXPECT_EQ(line["cluster"], "");
    EXPECT_EQ(line["protos"].dump(), "{}");
  }
}

TEST(calibration_cluster_line, a_defer_event_with_checks) {
  // members (2) and the length of seqs (2) feed different keys, "candidate_members" and "members".
  // The flags match the values: 0.65 is under the needed 0.7, 0.4 is within 0.6, and one turn is
  // short of two.
  const worker::CalibrationEvent event{
      .cluster_id = "",
      .seqs = {3, 5},
      .sims = {{"R1", 0.55f}},
      .matrix = {{"R1", "R2", 0.25f}},
      .coherence = worker::CalibrationCoherence{.core_members = 2,
                                                .all_members = 3,
                                                .turns = 1,
                                                .coherence_min = 0.65f,
                                                .separation_max = 0.4f,
                                                .sustained_run = false,
                                                .turns_ok = false,
                                                .coherent = false,
                                                .separated = true},
      .kind = "defer",
      .members = 2,
      .merge_threshold = 0.7f,
  };
  // The 9 passed next to the event becomes "at_seg". The three "needs" values come from no field
  // of the event, unlike "merge_threshold", which repeats the event's own number.
  EXPECT_EQ(worker::cluster_json(event, 9),
            R"({"at_seg":9,"candidate_members":2,"candidate_sims":[["R1",0.55]],)"
            R"("checks":{"all_members":3,"coherence_min":{"needs":0.7,"ok":false,"value":0.65},)"
            R"("core_members":2,"separation_max":{"needs":0.6,"ok":true,"value":0.4},)"
            R"("sustained_run":false,"turns":{"needs":2,"ok":false,"value":1}},)"
            R"("cluster":"","event":"defer","matrix":[["R1","R2",0.25]],"members":[3,5],)"
            R"("merge_threshold":0.7})");
}

TEST(calibration_lines, the_segment_line_then_one_line_per_event_in_order) {
  worker::CalibrationSegment diag{.seq = 4, .bank_sims = {}, .recent_sims = {}, .events = {}};
  // Neither event sets coherence, so it stays empty. The two differ in id and kind, which lets the
  // checks below tell their lines apart.
  diag.events.push_back({.cluster_id = "R2", .kind = "merge", .merge_threshold = 0.7f});
  diag.events.push_back({.cluster_id = "R5", .kind = "create", .merge_threshold = 0.7f});
  CalibPublisher publisher;
  worker::publish_calibration(publisher, diag, {.cluster_id = "R2", .rule = "join", .scores = {}});
  ASSERT_EQ(publisher.lines.size(), 3u);
  // Keys are sorted, so the first key after the prefix is known: "cluster" in a segment line and
  // "at_seg" in a cluster line. The 4 in "at_seg" is the segment's own seq.
  EXPECT_TRUE(publisher.lines[0].starts_with("[DiarizationCalib] segment {\"cluster\":\"R2\","));
  EXPECT_TRUE(publisher.lines[1].starts_with("[DiarizationCalib] cluster {\"at_seg\":4,"));
  // A merge has no coherence report: its checks are null.
  EXPECT_NE(publisher.lines[1].find("\"checks\":null"), std::string::npos);
  EXPECT_NE(publisher.lines[1].find("\"event\":\"merge\""), std::string::npos);
  EXPECT_NE(publisher.lines[2].find("\"cluster\":\"R5\""), std::string::npos);
}

// --- The embedding dump ---------------------------------------------------------

TEST(embedding_dump, the_switch) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Whitespace around the value is ignored, and what remains must be exactly "1". So "01", "true"
  // and "1 1" leave the dump off, as do an empty and an unset variable.
  const Case cases[] = {{"1", true},   {" 1 ", true}, {"\t1\n", true}, {"true", false},
                        {"01", false}, {"", false},   {"1 1", false},  {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(worker::dump_enabled_value(c.value), c.on);
    core::env::FakeEnv env;
    // An unset case must not touch the environment at all, because setting an empty string is a
    // separate case in the table.
    if (c.value) env.set("BRISVALE_DIARIZATION_DUMP", *c.value);
    EXPECT_EQ(worker::EmbeddingDump(env).enabled, c.on);
  }
}

TEST(embedding_dump, file_names_keep_the_meeting_id_inside_the_folder) {
  struct Case {
    std::optional<std::string> meeting;
    std::optional<std::int64_t> first_frame_ms;
    std::string want;
  };
  // Letters, digits, '-' and '_' stay, and each other byte becomes '_'. In "../../etc/x" the first
  // six bytes turn into six underscores. The accented letter takes two bytes in UTF-8, so together
  // with the slash it leaves three. Without a meeting the name starts with "session", and without
  // a first frame the time is 0.
  const Case cases[] = {
      {std::nullopt, 1'767'225'600'123, "session-1767225600123.embs"},
      {std::nullopt, std::nullopt, "session-0.embs"},
      {"card-1_A", 5, "card-1_A-5.embs"},
      {"../../etc/x", 5, "______etc_x-5.embs"},
      {"a b/\u00e9", 5, "a_b___-5.embs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(worker::dump_file_name(c.meeting, c.first_frame_ms), c.want);
  }
}

// Builds a 1.5 second segment with 192 embedding values that rise from base in steps of 1/1024.
// With the bases used here each value fits a float exactly, so it can be compared without a
// tolerance after a trip through the file.
speaker_diarization::buffer::CompletedSegment dump_segment_of(std::int64_t start, float base) {
  speaker_diarization::buffer::CompletedSegment s;
  s.start_ms = start;
  s.end_ms = start + 1'500;
  s.members = 3;
  s.embedding.resize(192);
  for (std::size_t i = 0; i < s.embedding.size(); ++i) {
    s.embedding[i] = base + static_cast<float>(i) / 1024.0f;
  }
  return s;
}

// Returns the permission bits with the file type masked off. A path that cannot be read gives 0,
// which matches no expected mode, so a missing file fails the check.
unsigned mode_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Switches the dump on through the environment variable, so the tests that write files also pass
// through the constructor that reads it.
worker::EmbeddingDump enabled_dump() {
  core::env::FakeEnv env{{"BRISVALE_DIARIZATION_DUMP", "1"}};
  return worker::EmbeddingDump(env);
}

TEST(embedding_dump, three_segments_make_2400_bytes_that_numpy_reads_back) {
  test_support::TempDir tmp("bv-diar-dump");
  CalibPublisher publisher;
  publisher.dir = tmp.path() / "cache" / "diarization";
  worker::EmbeddingDump dump = enabled_dump();
  const std::int64_t first = 1'767'225'600'000;
  // The start of -5 ms checks that times are stored as signed numbers.
  worker::dump_segment(dump, dump_segment_of(-5, 0.5f), 1, publisher, std::nullopt, first);
  // A meeting set later does not rename the file.
  worker::dump_segment(dump, dump_segment_of(2'000, -1.0f), 2, publisher, "card-9", first);
  // Seq 0 comes after 1 and 2, so the rows read back below show the order of writing, not an order
  // by seq.
  worker::dump_segment(dump, dump_segment_of(4'000, 2.0f), 0, publisher, "card-9", first);
  const std::filesystem::path file = *publisher.dir / "session-1767225600000.embs";
  // Three segments give one line: the path is announced when the file is opened and not again for
  // later records.
  EXPECT_EQ(publisher.lines,
            std::vector<std::string>{"[DiarizationCalib] sidecar path=" + file.string()});
  ASSERT_TRUE(std::filesystem::exists(file));
  // A 12 byte header and three records of 8 + 8 + 8 + 4 + 192 * 4 = 796 bytes make 2,400. dump is
  // still in scope here, so the bytes must have reached the file without waiting for its
  // destructor.
  EXPECT_EQ(std::filesystem::file_size(file), 2'400u);
  EXPECT_EQ(mode_bits(*publisher.dir), 0700u);
  EXPECT_EQ(mode_bits(file), 0600u);

  const std::filesystem::path script = tmp.path() / "read.py";
  // The script reads the format independently of the C++ writer: eight bytes of magic and padding,
  // the dimension at offset 8, records from offset 12. A numpy dtype built from a list has no
  // padding between fields, so padding in the written record would shift every value after it.
  test_support::write_file(script, R"(import json, sys
import numpy as np
data = open(sys.argv[1], "rb").read()
assert data[:6] == b"BVEMB1" and data[6:8] == b"\0\0", data[:8]
dim = int(np.frombuffer(data, "<u4", 1, 8)[0])
record = np.dtype([("seg", "<u8"), ("start", "<i8"), ("end", "<i8"), ("members", "<u4"),
                   ("emb", "<f4", (dim,))])
rows = np.frombuffer(data, record, offset=12)
print(json.dumps({"dim": dim, "rows": [[int(r["seg"]), int(r["start"]), int(r["end"]),
                  int(r["members"]), float(r["emb"][0]), float(r["emb"][-1])] for r in rows]}))
)");
  const std::string out = test_support::command_output("/usr/bin/python3 '" + script.string() +
                                                       "' '" + file.string() + "'");
  // With exceptions turned off, text that is not JSON gives a discarded value, and the assertion
  // can then print what python said.
  const auto parsed = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << out;
  EXPECT_EQ(parsed["dim"], 192);
  const float last = 191.0f / 1024.0f;
  EXPECT_EQ(parsed["rows"].dump(), nlohmann::json({{1, -5, 1'495, 3, 0.5, 0.5f + last},
                                                   {2, 2'000, 3'500, 3, -1.0, -1.0f + last},
                                                   {0, 4'000, 5'500, 3, 2.0, 2.0f + last}})
                                       .dump());
}

TEST(embedding_dump, an_older_file_of_the_same_name_is_truncated_and_made_private) {
  test_support::TempDir tmp("bv-diar-dump");
  CalibPublisher publisher;
  publisher.dir = tmp.path();
  const std::filesystem::path file = tmp.path() / "m-7.embs";
  // 5,000 bytes is more than the 808 written below, so any old bytes left behind would show in the
  // file size.
  test_support::write_file(file, std::string(5'000, 'x'));
  ::chmod(file.c_str(), 0644);
  worker::EmbeddingDump dump = enabled_dump();
  worker::dump_segment(dump, dump_segment_of(0, 1.0f), 1, publisher, "m", 7);
  EXPECT_EQ(std::filesystem::file_size(file), 12u + 796u);
  // The mode given when opening a file only counts when the file is created. The old file had
  // 0644, so reaching 0600 takes an explicit change of mode.
  EXPECT_EQ(mode_bits(file), 0600u);
}

TEST(embedding_dump, what_stops_it) {
  test_support::TempDir tmp("bv-diar-dump");
  test_support::write_file(tmp.path() / "plain-file", "x");
  struct Case {
    std::string name;
    bool enabled;
    std::optional<std::filesystem::path> dir;
    bool failed;
    bool logs_failure;
  };
  // The last folder would lie below a regular file, so creating it must fail. That case is
  // reported, while having no folder at all sets failed without a line.
  const Case cases[] = {
      {"switched off", false, tmp.path() / "off", false, false},
      {"no dump folder: silently", true, std::nullopt, true, false},
      {"a folder that cannot be made", true, tmp.path() / "plain-file" / "diarization", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalibPublisher publisher;
    publisher.dir = c.dir;
    worker::EmbeddingDump dump;
    dump.enabled = c.enabled;
    worker::dump_segment(dump, dump_segment_of(0, 1.0f), 1, publisher, std::nullopt, 1);
    // The second call shows that failure sticks: the counts below still allow one line at most, so
    // the dump does not try and report again for each segment.
    worker::dump_segment(dump, dump_segment_of(0, 1.0f), 2, publisher, std::nullopt, 1);
    EXPECT_EQ(dump.failed, c.failed);
    EXPECT_EQ(dump.writer, nullptr);
    if (c.logs_failure) {
      ASSERT_EQ(publisher.lines.size(), 1u);
      EXPECT_TRUE(publisher.lines[0].starts_with("[DiarizationCalib] sidecar_failed err="))
          << publisher.lines[0];
    } else {
      EXPECT_TRUE(publisher.lines.empty());
    }
    if (c.dir) {
      // For a path below a plain file exists() answers false rather than throwing, so this check
      // works for the failing folder too.
      EXPECT_FALSE(std::filesystem::exists(*c.dir / "session-1.embs"));
    }
  }
}

}  // namespace diar_calibration_test
