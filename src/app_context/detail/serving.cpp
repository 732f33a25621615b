#include "app_context/detail/serving.h"

#include <brotli/decode.h>

#include <memory>
#include <utility>

#include "logging/logging.h"

namespace app_context::detail {

namespace {

constexpr std::string_view log_tag = "[app-context]";
constexpr std::string_view entry_document = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> candidates(std::string_view request) {
  if (request.starts_with('/')) request.remove_prefix(1);
  if (request.empty()) return {std::string(entry_document)};
  const std::string path = "/" + std::string(request);
  return {path, path + ".html", path + "/index.html", std::string(entry_document)};
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored,
                                                    std::size_t raw_size) {
  // The size is known, so one pass decodes into a buffer of exactly that size. A
  // stream that needs more room, fills less, or is followed by stray bytes (a
  // table whose sizes do not match its blob) counts as broken.
  std::vector<std::uint8_t> out(raw_size);
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  const BrotliDecoderResult result = BrotliDecoderDecompressStream(
      decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0)
    return std::nullopt;
  return out;
}

std::optional<platform::desktop::Asset> serve(std::string_view request, const AssetReader& read,
                                              const DocumentPolicy& policy) {
  const std::vector<std::string> tried = candidates(request);
  for (std::size_t i = 0; i < tried.size(); ++i) {
    const std::string& path = tried[i];
    std::optional<std::vector<std::uint8_t>> body = read(path);
    if (!body) {
      if (i + 1 < tried.size())
        logging::write("{} asset {} not found, trying {}", log_tag, path, tried[i + 1]);
      else
        logging::write("{} asset {} not found", log_tag, path);
      continue;
    }
    platform::desktop::Asset asset;
    asset.body = std::move(*body);
    asset.mime_type = platform::desktop::mime_type_for(path);
    if (ends_with(path, ".html"))
      asset.headers.emplace_back("Content-Security-Policy", policy(path));
    return asset;
  }
  return std::nullopt;
}

}  // namespace app_context::detail
