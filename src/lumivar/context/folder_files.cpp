#include <system_error>

#include "core/utf8.h"
#include "lumivar/context/detail/make_dir.h"
#include "lumivar/context/files.h"

namespace lumivar::context {
namespace fs = std::filesystem;

Result<fs::path> meeting_dir(const fs::path& work_dir, std::string_view folder_name) {
  return detail::make_dir(work_dir / folder_name);
}

Status write_transcript(const fs::path& meeting_folder, const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  text += '\n';
  return write(meeting_folder / "transcript.md", text);
}

Result<std::optional<std::string>> write_sources(const fs::path& folder,
                                                 std::optional<std::string_view> sources) {
  const fs::path file = folder / "sources.md";
  if (sources && !core::utf8::is_blank(*sources)) {
    BV_TRY(write(file, *sources));
    return std::optional<std::string>(std::string(*sources));
  }
  // A missing file is the usual case; any other failure leaves a stale copy
  // that the next write or the meeting-data removal replaces.
  std::error_code ignored;
  fs::remove(file, ignored);
  return std::optional<std::string>();
}

}  // namespace lumivar::context
