// A ZIP package (DOCX, PPTX, XLSX) opened read-only, with the guards that
// untrusted archives need: every entry is inflated through caps on the bytes it
// may give (per entry, for the whole package, and on its ratio to the stored
// size), counted on the bytes actually inflated, never on the sizes the archive
// declares. A zip bomb therefore ends in an error after a bounded amount of work
// and memory. Errors are the user's texts: a damaged file, a password-protected
// one (an encrypted office file is a compound file, not a ZIP), a file in the
// older binary formats, a file too large to unpack. Blocking file I/O: call
// from a worker thread. One thread at a time per Package.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ooxml {

inline constexpr std::string_view package_damaged_error =
    "the file is damaged or is not an Office document";
inline constexpr std::string_view package_encrypted_error =
    "the file is password-protected; remove the password and try again";
inline constexpr std::string_view package_legacy_format_error =
    "the file is in an older Office format (.doc, .xls or .ppt); save it as .docx, .xlsx or "
    ".pptx and try again";
inline constexpr std::string_view package_part_damaged_error =
    "the file is damaged: one of its parts cannot be unpacked";
inline constexpr std::string_view package_missing_part_error =
    "the file is damaged: a part it refers to is missing";

struct Limits {
  // Most bytes one entry may inflate to.
  std::uint64_t max_entry_bytes = std::uint64_t{256} << 20;
  // Most bytes all entries read from one package may inflate to together.
  std::uint64_t max_total_bytes = std::uint64_t{1} << 30;
  // Beyond this many inflated bytes an entry must stay within max_ratio of its
  // stored size; small entries (styles, short parts) may compress better.
  std::uint64_t ratio_free_bytes = std::uint64_t{1} << 20;
  // Real office XML compresses 5 to 30 times; deflate bombs reach 1000.
  std::uint64_t max_ratio = 200;
};

class Package {
 public:
  // Opens the archive at `path`.
  static Result<Package> open(const std::filesystem::path& path, const Limits& limits = {});
  // Opens an archive held in memory; `bytes` must outlive the Package.
  static Result<Package> open_memory(std::string_view bytes, const Limits& limits = {});

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  std::size_t entry_count() const;
  // The entry's name as stored, or nothing when it cannot be read.
  std::optional<std::string> entry_name(std::size_t index) const;
  // The index of the entry named exactly `name`.
  std::optional<std::size_t> find(std::string_view name) const;

  // The whole inflated entry, within the caps.
  Result<std::string> read(std::size_t index);
  Result<std::string> read(std::string_view name);

  // Inflates an entry in pieces of at most `piece_bytes`, handing each to
  // `sink`, within the caps; a sink answering false stops early (not an error).
  // `opened` (when given) is set once the entry could be opened.
  Status stream(std::size_t index, std::size_t piece_bytes,
                const std::function<bool(std::string_view)>& sink, bool* opened = nullptr);

 private:
  struct Impl;
  explicit Package(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The folder part of a part name ("word/document.xml" -> "word").
std::string part_folder(std::string_view part);
// `target` of a relationship of a part in `folder`, as a part name: an absolute
// target drops its "/", a relative one is joined to the folder; "." and ".."
// steps are resolved (never above the package root).
std::string resolve_target(std::string_view folder, std::string_view target);
// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
std::string relationships_part(std::string_view part);

}  // namespace ooxml
