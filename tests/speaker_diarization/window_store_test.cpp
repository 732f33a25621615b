#include "speaker_diarization/window_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using speaker_diarization::clustering::StoredWindow;
using speaker_diarization::clustering::WindowStore;

std::vector<float> store_vector(float x) { return {x, 2.0f * x, -2.0f * x}; }

std::vector<std::uint64_t> stored_seqs(const WindowStore& store, std::uint64_t up_to) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t seq = 0; seq <= up_to; ++seq) {
    if (store.contains(seq)) out.push_back(seq);
  }
  return out;
}

TEST(WindowStore, KeepsTheEmbeddingAndItsUnitLengthCopy) {
  WindowStore store(4);
  store.put(5, store_vector(3.0f));
  store.put(6, std::vector<float>(3, 0.0f));
  const StoredWindow* w = store.find(5);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->embedding, store_vector(3.0f));
  ASSERT_EQ(w->unit.size(), 3u);
  EXPECT_NEAR(w->unit[0], 1.0f / 3.0f, 1e-7f);
  EXPECT_NEAR(w->unit[1], 2.0f / 3.0f, 1e-7f);
  EXPECT_NEAR(w->unit[2], -2.0f / 3.0f, 1e-7f);
  EXPECT_EQ(store.find(6)->unit, std::vector<float>(3, 0.0f)) << "no direction: zeros";
  EXPECT_EQ(store.find(4), nullptr);
  EXPECT_EQ(store.find(7), nullptr);
}

// Past the capacity the smallest seq goes, also when seqs arrive out of order
// and after entries were erased from the middle or the front.
TEST(WindowStore, EvictsTheSmallestSeqPastItsCapacity) {
  WindowStore store(3);
  for (std::uint64_t seq = 1; seq <= 10; ++seq) store.put(seq, store_vector(1.0f));
  EXPECT_EQ(stored_seqs(store, 20), (std::vector<std::uint64_t>{8, 9, 10}));
  store.put(2, store_vector(1.0f));  // below every stored seq: evicted at once
  EXPECT_EQ(stored_seqs(store, 20), (std::vector<std::uint64_t>{8, 9, 10}));
  store.put(12, store_vector(1.0f));
  store.put(11, store_vector(1.0f));
  EXPECT_EQ(stored_seqs(store, 20), (std::vector<std::uint64_t>{10, 11, 12}));
  EXPECT_TRUE(store.erase(11));
  EXPECT_FALSE(store.erase(11));
  EXPECT_TRUE(store.erase(10));
  EXPECT_EQ(store.size(), 1u);
  store.put(13, store_vector(1.0f));
  store.put(14, store_vector(1.0f));
  store.put(15, store_vector(1.0f));
  EXPECT_EQ(stored_seqs(store, 20), (std::vector<std::uint64_t>{13, 14, 15}));
  for (const std::uint64_t seq : {13u, 14u, 15u}) EXPECT_TRUE(store.erase(seq));
  EXPECT_EQ(store.size(), 0u);
  store.put(3, store_vector(1.0f));
  EXPECT_EQ(stored_seqs(store, 20), (std::vector<std::uint64_t>{3}));
}

TEST(WindowStore, ReplacesTheEntryOfTheSameSeq) {
  WindowStore store(3);
  store.put(1, store_vector(1.0f));
  store.put(2, store_vector(1.0f));
  store.put(1, store_vector(-4.0f));
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.find(1)->embedding, store_vector(-4.0f));
  EXPECT_NEAR(store.find(1)->unit[0], -1.0f / 3.0f, 1e-7f);
}

// A walk with a hint finds the same entries as plain lookups, whatever order
// the seqs come in and wherever the hint was left.
TEST(WindowStore, LookupsFromAHintFindWhatPlainLookupsFind) {
  WindowStore store(100);
  for (std::uint64_t seq = 3; seq < 200; seq += 3) store.put(seq, store_vector(1.0f));
  const std::vector<std::vector<std::uint64_t>> walks = {
      {3, 6, 7, 9, 60, 61, 63, 198, 199},            // increasing, with gaps and misses
      {90, 3, 150, 6, 0, 300, 9},                    // back and forth, beyond both ends
      {3, 12, 15, 51, 54, 148, 150, 153, 197, 198},  // strides of 1 to 32 entries
  };
  for (const auto& walk : walks) {
    std::size_t hint = 0;
    for (const std::uint64_t seq : walk) {
      EXPECT_EQ(store.find_from(seq, hint), store.find(seq)) << seq;
    }
  }
  std::size_t far = 1000000;
  EXPECT_EQ(store.find_from(30, far), store.find(30));
  EXPECT_NE(store.find(30), nullptr);
}

// Positions kept from one lookup to the next, as the refinement keeps them,
// while the store changes under them: each lookup finds what a plain lookup
// finds, whatever happened since the position was left.
TEST(WindowStore, RememberedPositionsFindWhatPlainLookupsFind) {
  const struct {
    const char* what;
    void (*change)(WindowStore&);
  } changes[] = {
      {"nothing", [](WindowStore&) {}},
      {"appended above the top, evicting and cutting the front",
       [](WindowStore& s) {
         for (std::uint64_t seq = 100; seq < 130; ++seq) s.put(seq, store_vector(1.0f));
       }},
      {"put below the top", [](WindowStore& s) { s.put(8, store_vector(2.0f)); }},
      {"replaced in place", [](WindowStore& s) { s.put(20, store_vector(3.0f)); }},
      {"erased below", [](WindowStore& s) { s.erase(11); }},
      {"erased itself", [](WindowStore& s) { s.erase(40); }},
  };
  for (const auto& c : changes) {
    WindowStore store(20);
    for (std::uint64_t seq = 10; seq <= 60; seq += 2) store.put(seq, store_vector(0.5f));
    const std::vector<std::uint64_t> seqs = {40, 44, 50, 60, 61};
    std::vector<std::uint64_t> positions(seqs.size(), 0);
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      EXPECT_EQ(store.find_at(seqs[i], positions[i]), store.find(seqs[i])) << seqs[i];
    }
    c.change(store);
    for (int again = 0; again < 2; ++again) {
      for (std::size_t i = 0; i < seqs.size(); ++i) {
        EXPECT_EQ(store.find_at(seqs[i], positions[i]), store.find(seqs[i]))
            << c.what << ": " << seqs[i];
      }
    }
  }
  // Any position at all is safe.
  WindowStore store(4);
  store.put(5, store_vector(1.0f));
  for (std::uint64_t position : {std::uint64_t{0}, std::uint64_t{3}, ~std::uint64_t{0}}) {
    EXPECT_EQ(store.find_at(5, position), store.find(5));
    EXPECT_EQ(store.find_at(6, position), nullptr);
  }
}

}  // namespace
