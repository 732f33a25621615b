#include "ooxml/package.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <vector>

namespace ooxml {

struct Package::Impl {
  zip_t* archive = nullptr;
  Limits limits;
  std::uint64_t archive_bytes = 0;   // the archive's own size: no entry is stored larger
  std::uint64_t inflated_total = 0;  // bytes inflated from this package so far

  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
};

namespace {

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

Package::Package(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Result<Package> Package::open(const std::filesystem::path& path, const Limits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return error(zip_error_text(code));
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  impl->limits = limits;
  impl->archive_bytes = ec ? 0 : size;
  return Package(std::move(impl));
}

Result<Package> Package::open_memory(std::string_view bytes, const Limits& limits) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return error(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return error(text);
  }
  zip_error_fini(&err);
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  impl->limits = limits;
  impl->archive_bytes = bytes.size();
  return Package(std::move(impl));
}

std::size_t Package::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::optional<std::string> Package::entry_name(std::size_t index) const {
  const char* name = zip_get_name(impl_->archive, index, ZIP_FL_ENC_GUESS);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

std::optional<std::size_t> Package::find(std::string_view name) const {
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(impl_->archive, key.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

Status Package::stream(std::size_t index, std::size_t piece_bytes,
                       const std::function<bool(std::string_view)>& sink, bool* opened) {
  if (opened != nullptr) *opened = false;
  const std::string name = entry_name(index).value_or("?");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0) {
    return error(fmt::format("archive entry {}: {}", name, zip_strerror(impl_->archive)));
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(impl_->archive, index, 0));
  if (!file) {
    return error(fmt::format("archive entry {}: {}", name, zip_strerror(impl_->archive)));
  }
  if (opened != nullptr) *opened = true;
  std::uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
  if (impl_->archive_bytes != 0) stored = std::min(stored, impl_->archive_bytes);
  const Limits& limits = impl_->limits;
  std::vector<char> buffer(std::max<std::size_t>(piece_bytes, 1));
  std::uint64_t inflated = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      return error(fmt::format("archive entry {}: {}", name, zip_file_strerror(file.get())));
    }
    if (n == 0) return {};
    const auto got = static_cast<std::uint64_t>(n);
    inflated += got;
    impl_->inflated_total += got;
    if (inflated > limits.max_entry_bytes) {
      return error(
          fmt::format("archive entry {} inflates beyond {} bytes", name, limits.max_entry_bytes));
    }
    if (inflated > limits.ratio_free_bytes &&
        inflated / std::max<std::uint64_t>(stored, 1) > limits.max_ratio) {
      return error(fmt::format("archive entry {} inflates more than {} times its stored size", name,
                               limits.max_ratio));
    }
    if (impl_->inflated_total > limits.max_total_bytes) {
      return error(fmt::format("archive inflates beyond {} bytes", limits.max_total_bytes));
    }
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return {};
  }
}

Result<std::string> Package::read(std::size_t index) {
  std::string out;
  BV_TRY(stream(index, 64 * 1024, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  }));
  return out;
}

Result<std::string> Package::read(std::string_view name) {
  const auto index = find(name);
  if (!index) return error(fmt::format("archive has no entry {}", name));
  return read(*index);
}

std::string part_folder(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

std::string resolve_target(std::string_view folder, std::string_view target) {
  std::string joined;
  if (target.starts_with('/')) {
    joined = target.substr(1);
  } else if (folder.empty()) {
    joined = target;
  } else {
    joined = std::string(folder) + "/" + std::string(target);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    const std::size_t end = std::min(joined.find('/', start), joined.size());
    const std::string step = joined.substr(start, end - start);
    if (step == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!step.empty() && step != ".") {
      parts.push_back(step);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string relationships_part(std::string_view part) {
  const std::string folder = part_folder(part);
  const std::string_view file = part.substr(folder.empty() ? 0 : folder.size() + 1);
  return (folder.empty() ? std::string() : folder + "/") + "_rels/" + std::string(file) + ".rels";
}

}  // namespace ooxml
