/*
 * Turns a window of speech samples into one embedding through an ONNX session that is loaded once
 * and then shared. find_model_path picks a file from the environment setting and the candidate
 * folders; init reads it, builds the session and publishes a finished Loaded under cell_mutex_.
 * embed takes its own reference to that Loaded, computes the features before taking run_mutex_,
 * then runs the session and selects the output while holding it. embed returns an error until an
 * init has succeeded.
 */
#include "speaker_diarization/embedding.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <variant>

#include "core/whole_file.h"
#include "logging/logging.h"
#include "platform/onnx/failed_load.h"
#include "platform/onnx/runtime.h"
#include "platform/onnx/session.h"
#include "speaker_diarization/fbank.h"
#include "speaker_verification/mel_features.h"

namespace speaker_diarization::embedding {
namespace fs = std::filesystem;

// Filled completely by init before it is published, and reached only through pointers to const
// afterwards, so a reader holding the shared_ptr needs no lock for the names or the kind. The name
// lists keep the session's order, which embed relies on: inputs[0] takes the features and
// inputs[1] the length.
struct DiarizationModel::Loaded {
  std::unique_ptr<platform::onnx::Session> session;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  ModelKind kind = ModelKind::TitaNet;
};

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, and a byte above 0x7F is
  // negative where char is signed, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// stat follows symbolic links, so a dangling link counts as absent, and so does a path whose
// folder may not be searched.
bool has_metadata(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Both the count and the name must match: a sole input "X" gives Campplus, while a model with
// inputs "x" and "length" gives TitaNet, because the names are looked at only when there is
// exactly one.
ModelKind recognise(const std::vector<std::string>& inputs) {
  if (inputs.size() == 1) {
    const std::string name = ascii_lower(inputs.front());
    if (name == "x") return ModelKind::Campplus;
    if (name == "feats") return ModelKind::WeSpeaker;
  }
  return ModelKind::TitaNet;
}

// Only the first choice, matched exactly; embed searches the other output names when the model
// does not have this one.
const char* preferred_output(ModelKind kind) {
  return kind == ModelKind::Campplus ? "embedding" : "embs";
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& n : names) quoted.push_back(fmt::format("\"{}\"", n));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

}  // namespace

const char* printed_name(ModelKind kind) {
  switch (kind) {
    case ModelKind::Campplus:
      return "Campplus";
    case ModelKind::TitaNet:
      return "TitaNet";
    case ModelKind::WeSpeaker:
      return "WeSpeaker";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; it keeps every path
  // returning a valid string.
  return "TitaNet";
}

ModelKind kind_from_env(const core::env::Env& env) {
  const std::optional<std::string> value = env.get(model_variable);
  if (!value) return ModelKind::Campplus;
  // A view into value, which outlives it, so trimming only moves the ends and copies nothing.
  std::string_view v = *value;
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  return ascii_lower(v) == "titanet" ? ModelKind::TitaNet : ModelKind::Campplus;
}

std::vector<fs::path> candidates(const Locator& locator, std::string_view file) {
  std::vector<fs::path> out;
  const fs::path in_models = fs::path("models") / file;
  if (locator.executable) {
    const fs::path folder = locator.executable->parent_path();
    out.push_back(folder / "resources" / in_models);
    out.push_back(folder / ".." / "resources" / in_models);
  }
  if (locator.dev_build) {
    out.push_back(in_models);
    if (locator.working_dir) {
      if (const auto root = speaker_verification::silero_vad::project_root(*locator.working_dir)) {
        out.push_back(*root / ".deps" / in_models);
      }
    }
  }
  return out;
}

std::optional<fs::path> locate(const Locator& locator, std::string_view file) {
  for (const fs::path& candidate : candidates(locator, file)) {
    if (has_metadata(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<std::string> find_model_path(const Locator& locator, const core::env::Env& env) {
  const auto not_found = [](const char* file) {
    return error(fmt::format(
        "Diarization model {} not found; expected it beside the verification model", file));
  };
  // The fallback runs one way: an explicit TitaNet request that finds no file is an error and does
  // not try CAM++.
  if (kind_from_env(env) == ModelKind::TitaNet) {
    if (const auto path = locate(locator, titanet_file)) return path->string();
    return not_found(titanet_file);
  }
  if (const auto path = locate(locator, campplus_file)) return path->string();
  if (const auto path = locate(locator, titanet_file)) {
    logging::write("[Diarization] {} not found; falling back to TitaNet", campplus_file);
    return path->string();
  }
  return not_found(campplus_file);
}

DiarizationModel::DiarizationModel() = default;
DiarizationModel::~DiarizationModel() = default;

// The lock covers just the copy of the pointer. The caller's copy keeps the model alive for as
// long as it is used, without blocking other readers.
std::shared_ptr<const DiarizationModel::Loaded> DiarizationModel::loaded() const {
  std::lock_guard lock(cell_mutex_);
  return loaded_;
}

bool DiarizationModel::is_loaded() const { return loaded() != nullptr; }

std::optional<ModelKind> DiarizationModel::kind() const {
  const auto l = loaded();
  if (!l) return std::nullopt;
  return l->kind;
}

Status DiarizationModel::init(const std::string& path) {
  // Checked before the path is looked at, so once a model is loaded a call with a different or
  // missing path also succeeds and changes nothing.
  if (is_loaded()) return {};
  // Taken before the bytes are read, so a fault is filed under the file as it was at the start; a
  // file replaced during the read does not inherit the failure under its new identity.
  const std::optional<platform::onnx::FileIdentity> identity = platform::onnx::identify(path);
  if (!identity) return error(fmt::format("Diarization model not found at {}", path));
  // The same unchanged file failed before: its error, without reading it again.
  if (auto failed = failed_.recall(path, *identity)) return error(std::move(*failed));
  // Remembers the fault as well as returning it. Use it only for failures that the same bytes
  // would repeat or that come from reading this file; the runtime failure below returns a plain
  // error, so the next init tries again.
  const auto file_fault = [&](std::string text) -> Status {
    failed_.remember(path, *identity, text);
    return error(std::move(text));
  };
  auto bytes = core::whole_file::read(path);
  if (!bytes.has_value()) {
    return file_fault(fmt::format("Failed to load diarization TitaNet session: {}",
                                  core::whole_file::error_text(bytes.error())));
  }
  auto runtime = platform::onnx::Runtime::shared();
  if (!runtime.has_value()) return error(runtime.error());
  auto session = platform::onnx::Session::create(
      *runtime, std::as_bytes(std::span<const char>(*bytes)),
      {.intra_op_threads = 2, .inter_op_threads = 1, .allow_spinning = false});
  if (!session.has_value()) {
    // Only this stage puts the blame on the model's contents. Failures at other stages are not
    // remembered, as a later attempt with the same file may succeed.
    if (session.error().stage == platform::onnx::SessionStage::load_model) {
      return file_fault(
          fmt::format("Failed to load diarization TitaNet session: {}", session.error().message));
    }
    return error(session.error().message);
  }
  failed_.forget();
  auto fresh = std::make_shared<Loaded>();
  fresh->session = std::move(*session);
  // embed passes views of these strings to the session, so they are kept in Loaded and live as
  // long as the model does.
  for (const auto& info : fresh->session->inputs()) fresh->inputs.push_back(info.name);
  for (const auto& info : fresh->session->outputs()) fresh->outputs.push_back(info.name);
  fresh->kind = recognise(fresh->inputs);
  ModelKind kind = fresh->kind;
  {
    std::lock_guard lock(cell_mutex_);
    if (!loaded_) loaded_ = std::move(fresh);  // one loaded meanwhile wins; ours is dropped
    // Read from loaded_ and not from fresh, which has been moved from or lost to another load; the
    // log then names the family really in use.
    kind = loaded_->kind;
  }
  logging::write("[Diarization] encoder={} model={}", printed_name(kind), path);
  return {};
}

Result<std::vector<float>> DiarizationModel::embed(std::span<const float> samples) {
  const std::shared_ptr<const Loaded> model = loaded();
  if (!model) return error("Diarization session not initialized");

  std::vector<float> features;
  std::int64_t frames = 0;
  std::array<std::int64_t, 3> shape{};
  if (model->kind == ModelKind::TitaNet) {
    auto mel = speaker_verification::features::extract_mel_features(
        samples, speaker_verification::features::titanet_config());
    if (!mel.has_value())
      return error(fmt::format("TitaNet mel extraction failed: {}", mel.error()));
    if (mel->empty()) return error("Diarization produced no mel frames");
    frames = static_cast<std::int64_t>(mel->size());
    const std::size_t bins = mel->front().size();
    // The extractor returns frames of bins, but this tensor is [1, bins, frames], so the values
    // are written bin by bin. With 80 bins and 100 frames, bin 2 of frame 5 lands at 2 × 100 + 5 =
    // 205. Every frame must hold at least as many values as the first.
    features.reserve(bins * mel->size());
    for (std::size_t b = 0; b < bins; ++b) {
      for (const auto& frame : *mel) features.push_back(frame[b]);
    }
    shape = {1, static_cast<std::int64_t>(bins), frames};
  } else {
    auto fb = fbank::compute_with(samples, model->kind == ModelKind::WeSpeaker);
    if (!fb.has_value()) return error(fmt::format("CAM++ FBank extraction failed: {}", fb.error()));
    if (fb->empty()) return error("Diarization produced no FBank frames");
    frames = static_cast<std::int64_t>(fb->size());
    // Here the frame order is kept: 16000 samples give (16000 − 400) / 160 + 1 = 98 frames, so 98
    // × 80 = 7840 values, with bin m of frame t at t × 80 + m.
    features.reserve(fb->size() * fbank::mel_bins);
    for (const auto& frame : *fb) features.insert(features.end(), frame.begin(), frame.end());
    shape = {1, frames, static_cast<std::int64_t>(fbank::mel_bins)};
  }

  // Held until the function returns, so runs on this model are strictly one after another. Feature
  // extraction stays above it and can overlap with another caller's run.
  std::lock_guard run_lock(run_mutex_);
  const std::array<std::int64_t, 1> length_shape{1};
  const std::array<std::int64_t, 1> length{frames};
  std::vector<platform::onnx::InputTensor> inputs;
  const std::string_view first_input =
      model->inputs.empty() ? std::string_view("input") : std::string_view(model->inputs.front());
  inputs.push_back({.name = first_input, .shape = shape, .data = std::span<const float>(features)});
  // The length goes in as a one-element int64 tensor. Like the features, it is passed as a span
  // over a local, which must stay alive until run returns.
  if (model->kind == ModelKind::TitaNet && model->inputs.size() > 1) {
    inputs.push_back({.name = model->inputs[1],
                      .shape = length_shape,
                      .data = std::span<const std::int64_t>(length)});
  }
  auto outputs = model->session->run(inputs);
  if (!outputs.has_value())
    return error(fmt::format("Diarization inference failed: {}", outputs.error()));

  std::optional<std::string> chosen;
  const char* preferred = preferred_output(model->kind);
  // An exact match wins wherever it stands in the list; otherwise the first name containing "emb"
  // in any case is taken. For a TitaNet model with outputs "logits" and "Emb_1" there is no
  // "embs", so "Emb_1" is chosen.
  if (std::find(model->outputs.begin(), model->outputs.end(), preferred) != model->outputs.end()) {
    chosen = preferred;
  } else {
    for (const auto& name : model->outputs) {
      if (ascii_lower(name).find("emb") != std::string::npos) {
        chosen = name;
        break;
      }
    }
  }
  if (!chosen) {
    return error(fmt::format("Diarization model exposes no embedding output (outputs: {})",
                             quoted_list(model->outputs)));
  }
  // Looked up by name, so the result does not depend on the order in which the run returns its
  // tensors.
  const auto found = std::find_if(outputs->begin(), outputs->end(),
                                  [&](const auto& t) { return t.name == *chosen; });
  if (found == outputs->end())
    return error(fmt::format("Diarization model returned no '{}'", *chosen));
  const auto* values = std::get_if<std::vector<float>>(&found->data);
  if (values == nullptr) {
    return error(fmt::format(
        "Diarization tensor extract failed: output '{}' is not a float32 tensor", *chosen));
  }
  if (values->empty()) return error("Diarization model returned an empty embedding");
  return *values;
}

// The static is constructed on the first call, and the language makes that safe when several
// threads arrive together.
DiarizationModel& process_model() {
  static DiarizationModel model;
  return model;
}

Status init(const std::string& path) { return process_model().init(path); }

Result<std::vector<float>> embed(std::span<const float> samples) {
  return process_model().embed(samples);
}

}  // namespace speaker_diarization::embedding
