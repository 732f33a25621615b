#include "updates/detail/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <system_error>

namespace updates::self_update::detail {
namespace {

struct ReadCloser {
  void operator()(archive* a) const { ::archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { ::archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;

std::string archive_text(archive* a) {
  const char* text = ::archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// A reader over the bytes in memory: gzip-compressed tar (or plain tar).
Result<Reader> open_reader(std::string_view bytes) {
  Reader reader(::archive_read_new());
  if (!reader) return error("the archive cannot be read: out of memory");
  ::archive_read_support_filter_gzip(reader.get());
  ::archive_read_support_format_tar(reader.get());
  if (::archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return error("the archive cannot be read: " + archive_text(reader.get()));
  }
  return reader;
}

// A member's name as the listing shows it, without a leading "./" ("." for
// the top folder itself).
std::string shown_name(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  return name.empty() ? std::string(".") : std::string(name);
}

// Whether the member `name` would land outside the folder it is unpacked into.
bool lands_outside(std::string_view name) {
  if (name.starts_with('/')) return true;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    if (name.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return false;
}

// Why the member in `entry` may not be unpacked, or nothing.
Status check_member(archive_entry* entry) {
  const char* raw = ::archive_entry_pathname(entry);
  const std::string name = shown_name(raw != nullptr ? raw : "");
  if (raw == nullptr || lands_outside(name)) {
    return error(fmt::format("the archive member {} would land outside the stage", name));
  }
  if (const char* linked = ::archive_entry_hardlink(entry); linked != nullptr) {
    if (lands_outside(shown_name(linked))) {
      return error(fmt::format("the archive member {} would land outside the stage", name));
    }
    return {};
  }
  switch (::archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      const char* target = ::archive_entry_symlink(entry);
      const std::filesystem::path to = target != nullptr ? target : "";
      const std::filesystem::path reached =
          (std::filesystem::path(name).parent_path() / to).lexically_normal();
      if (to.empty() || to.is_absolute() || (!reached.empty() && *reached.begin() == "..")) {
        return error(
            fmt::format("the archive member {} links outside the stage to {}", name, to.string()));
      }
      return {};
    }
    default:
      return error(fmt::format("the archive member {} is neither a file nor a folder", name));
  }
}

// Every member checked, nothing written.
Status check_members(std::string_view bytes) {
  BV_ASSIGN_OR_RETURN(Reader reader, open_reader(bytes));
  for (;;) {
    archive_entry* entry = nullptr;
    const int got = ::archive_read_next_header(reader.get(), &entry);
    if (got == ARCHIVE_EOF) return {};
    if (got != ARCHIVE_OK && got != ARCHIVE_WARN) {
      return error("the archive cannot be read: " + archive_text(reader.get()));
    }
    BV_TRY(check_member(entry));
    if (::archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
      return error("the archive cannot be read: " + archive_text(reader.get()));
    }
  }
}

// The path under `stage` of a member's name.
std::string staged_path(const std::filesystem::path& stage, const char* name) {
  return (stage / std::filesystem::path(shown_name(name)).lexically_normal()).string();
}

Status copy_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int got = ::archive_read_data_block(reader, &block, &size, &offset);
    if (got == ARCHIVE_EOF) return {};
    if (got != ARCHIVE_OK) return error(archive_text(reader));
    if (::archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return error(archive_text(writer));
    }
  }
}

}  // namespace

Status unpack_archive(std::string_view bytes, const std::filesystem::path& stage) {
  BV_TRY(check_members(bytes));
  // Links in the folders above the stage would fail the writer's link checks.
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(stage, ec);
  if (ec) return error(fmt::format("cannot unpack into {}: {}", stage.string(), ec.message()));

  BV_ASSIGN_OR_RETURN(Reader reader, open_reader(bytes));
  Writer writer(::archive_write_disk_new());
  if (!writer) return error("cannot unpack: out of memory");
  ::archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  for (;;) {
    archive_entry* entry = nullptr;
    const int got = ::archive_read_next_header(reader.get(), &entry);
    if (got == ARCHIVE_EOF) break;
    if (got != ARCHIVE_OK && got != ARCHIVE_WARN) {
      return error("the archive cannot be read: " + archive_text(reader.get()));
    }
    const std::string name = shown_name(::archive_entry_pathname(entry));
    ::archive_entry_set_pathname(entry, staged_path(root, ::archive_entry_pathname(entry)).c_str());
    if (const char* linked = ::archive_entry_hardlink(entry); linked != nullptr) {
      ::archive_entry_set_hardlink(entry, staged_path(root, linked).c_str());
    }
    if (::archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return error(fmt::format("cannot unpack {}: {}", name, archive_text(writer.get())));
    }
    if (::archive_entry_size(entry) > 0) {
      if (Status copied = copy_data(reader.get(), writer.get()); !copied.has_value()) {
        return error(fmt::format("cannot unpack {}: {}", name, copied.error()));
      }
    }
    if (::archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return error(fmt::format("cannot unpack {}: {}", name, archive_text(writer.get())));
    }
  }
  if (::archive_write_close(writer.get()) != ARCHIVE_OK) {
    return error(
        fmt::format("cannot unpack into {}: {}", root.string(), archive_text(writer.get())));
  }
  return {};
}

}  // namespace updates::self_update::detail
