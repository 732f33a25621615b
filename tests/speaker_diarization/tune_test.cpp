/*
 * Checks how comma-separated KEY=number pairs become a tuning table, when the environment variable
 * is consulted, and what a lookup without an override returns.
 */
#include <gtest/gtest.h>

#include "speaker_diarization/cluster_tune.h"

namespace {

using speaker_diarization::clustering::parse_tune;
using speaker_diarization::clustering::tune_table_from;
using speaker_diarization::clustering::TuneTable;

TEST(ClusterTune, ParsesPairsKeepingTheLastOfAKey) {
  // A bad entry is skipped alone and its neighbours are kept: of "A=1=2,B=.5,C=" only B remains.
  // Keys are case-sensitive and may even be empty.
  const struct {
    const char* text;
    TuneTable expected;
  } cases[] = {
      {" JOIN = 0.5 ,MARGIN=abc,JOIN=0.65", {{"JOIN", 0.65f}}},
      {"MERGE=7e-1,COH=-0.5,TURNS=+3", {{"MERGE", 0.7f}, {"COH", -0.5f}, {"TURNS", 3.0f}}},
      {"REFINE", {}},
      {"A=1=2,B=.5,C=", {{"B", 0.5f}}},
      {"join=0.1", {{"join", 0.1f}}},
      {"X=inf,Y=nan,Z=0x10,W=1.5f", {}},
      {"", {}},
      {",,=1,", {{"", 1.0f}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tune(c.text), c.expected) << c.text;
}

TEST(ClusterTune, OnlyDevelopmentBuildsReadTheVariable) {
  core::env::FakeEnv env{{"BRISVALE_CLUSTER_TUNE", "JOIN=0.65"}};
  EXPECT_EQ(tune_table_from(env, true), (TuneTable{{"JOIN", 0.65f}}));
  EXPECT_TRUE(tune_table_from(env, false).empty());
  // The byte \xff is never valid UTF-8, and it voids the whole value, including the well-formed
  // JOIN pair before it.
  env.set("BRISVALE_CLUSTER_TUNE", "JOIN=0.65,\xff");
  EXPECT_TRUE(tune_table_from(env, true).empty());
  env.unset("BRISVALE_CLUSTER_TUNE");
  EXPECT_TRUE(tune_table_from(env, true).empty());
}

TEST(ClusterTune, DefaultsApplyWithoutAnOverride) {
  EXPECT_EQ(speaker_diarization::clustering::tune("NO_SUCH_KEY", 0.42f), 0.42f);
}

}  // namespace
