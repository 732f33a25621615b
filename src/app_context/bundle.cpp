#include "app_context/bundle.h"

#include <algorithm>
#include <array>
#include <string>

#include "app_context/detail/bundle_records.h"
#include "app_context/detail/serving.h"

// The compressed streams, placed in .rodata by the generated assembler file.
extern "C" const std::uint8_t bv_app_context_bundle[];

namespace app_context {
namespace detail {
#include "app_context/bundle_table.inc"
}  // namespace detail

namespace {

using detail::bundle_records;
using detail::BundleRecord;

constexpr bool is_strictly_sorted() {
  for (std::size_t i = 1; i < bundle_records.size(); ++i) {
    if (!(bundle_records[i - 1].path < bundle_records[i].path)) return false;
  }
  return true;
}
static_assert(is_strictly_sorted(), "the generated bundle table must be sorted and unique");

constexpr bool fits_in_blob() {
  for (const BundleRecord& r : bundle_records) {
    if (r.offset > detail::bundle_blob_size || r.stored_size > detail::bundle_blob_size - r.offset)
      return false;
  }
  return true;
}
static_assert(fits_in_blob(), "every stream must lie inside the bundle blob");

StoredFile to_stored(const BundleRecord& record) {
  return {
      record.path, {bv_app_context_bundle + record.offset, record.stored_size}, record.raw_size};
}

const BundleRecord* find_record(std::string_view path) {
  const auto it = std::ranges::lower_bound(bundle_records, path, {}, &BundleRecord::path);
  if (it == bundle_records.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace

std::vector<StoredFile> stored_files() {
  std::vector<StoredFile> out;
  out.reserve(bundle_records.size());
  for (const BundleRecord& record : bundle_records) out.push_back(to_stored(record));
  return out;
}

std::optional<StoredFile> find_stored(std::string_view path) {
  const BundleRecord* record = find_record(path);
  if (record == nullptr) return std::nullopt;
  return to_stored(*record);
}

std::optional<std::vector<std::uint8_t>> read_asset(std::string_view path) {
  const BundleRecord* record = find_record(path);
  if (record == nullptr) return std::nullopt;
  return detail::decompress(to_stored(*record).stored, record->raw_size);
}

std::span<const std::string_view> script_file_digests() { return detail::bundle_script_digests; }

std::vector<std::string_view> inline_script_digests(std::string_view document_path) {
  std::vector<std::string_view> out;
  for (const detail::InlineScriptDigest& entry : detail::bundle_inline_script_digests) {
    if (entry.document == document_path) out.push_back(entry.digest);
  }
  return out;
}

}  // namespace app_context
