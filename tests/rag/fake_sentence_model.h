// A sentence model for store tests: each lower-cased word (a run of ASCII
// letters and digits) stands for a fixed pseudo-random direction and a text for
// the sum of its words', so texts that share words lie near each other and
// texts that share none lie far apart, as with the real model. No files, no
// runtime.
#pragma once
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rag/embedding.h"
#include "rag/sentence_model.h"
#include "rag/siphash.h"

namespace rag_test {

class FakeSentenceModel final : public rag::embedding::SentenceModel {
 public:
  explicit FakeSentenceModel(std::string space = "fake-model:1") : space_(std::move(space)) {}
  const std::string& space() const override { return space_; }
  Result<std::vector<float>> run(std::string_view trimmed) const override {
    std::vector<float> out(rag::embedding::dimensions, 0.0F);
    std::string word;
    const auto add = [&] {
      if (word.empty()) return;
      std::uint64_t h = rag::siphash::hash_text(word);
      for (float& v : out) {
        h = h * 6364136223846793005ULL + 1442695040888963407ULL;
        v += static_cast<float>(static_cast<std::int64_t>(h >> 33) % 2001 - 1000) / 1000.0F;
      }
      word.clear();
    };
    for (const char c : trimmed) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        add();
      }
    }
    add();
    return out;
  }

 private:
  std::string space_;
};

// An embedder with the fake model in the process's place while it lives.
class FakeModelEmbedder {
 public:
  explicit FakeModelEmbedder(std::string space = "fake-model:1") {
    (void)embedder_.install_model(std::make_shared<FakeSentenceModel>(std::move(space)));
    rag::embedding::set_process_embedder(&embedder_);
  }
  ~FakeModelEmbedder() { rag::embedding::set_process_embedder(nullptr); }
  FakeModelEmbedder(const FakeModelEmbedder&) = delete;
  FakeModelEmbedder& operator=(const FakeModelEmbedder&) = delete;
  rag::embedding::TextEmbedding& embedder() { return embedder_; }

 private:
  rag::embedding::TextEmbedding embedder_;
};

}  // namespace rag_test
