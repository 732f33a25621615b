// CSV files (RFC 4180): fields separated by commas, double-quoted fields that
// may hold commas, line breaks and doubled quotes, CR LF or LF line ends. A
// leading UTF-8 byte-order mark is dropped and ill-formed UTF-8 repaired. The
// bytes are read twice, without holding the rows: once for the table's width,
// once to write the rows, so a wide first line over many short ones costs
// what its Markdown costs, up to the output budget.
#include <algorithm>
#include <functional>
#include <string>

#include "core/utf8.h"
#include "office/detail/formats.h"
#include "office/detail/markdown.h"

namespace office::detail {
namespace {

// Walks the records, calling `field` for each field (its unescaped bytes, at
// most `keep_bytes` of them) and `record` at the end of each record that is not
// blank (a blank line is one empty field, and a blank field is one of no
// bytes). Either may answer false to stop.
class CsvReader {
 public:
  CsvReader(std::string_view bytes, std::size_t keep_bytes) : bytes_(bytes), keep_(keep_bytes) {}

  template <class Field, class Record>
  void read(Field&& field, Record&& record) {
    std::string text;
    std::size_t field_bytes = 0;  // of the field being read, kept or not
    std::size_t fields = 0;
    bool quoted = false;
    bool started = false;
    // A record's fields are only handed on once the record is known not to
    // be blank, that is at its second field or at a non-empty first one.
    bool pending_first = false;
    std::string first;
    bool first_started = false;  // the first field has bytes (even unkept ones)
    const auto end_field = [&]() -> bool {
      ++fields;
      if (fields == 1) {
        first.swap(text);
        first_started = field_bytes > 0;
        pending_first = true;
      } else {
        if (pending_first) {
          pending_first = false;
          if (!field(first)) return false;
        }
        if (!field(text)) return false;
      }
      text.clear();
      field_bytes = 0;
      started = false;
      return true;
    };
    const auto keep = [&](char c) {
      ++field_bytes;
      if (text.size() < keep_) text += c;
    };
    const auto end_record = [&]() -> bool {
      if (!end_field()) return false;
      const bool blank = fields == 1 && !first_started;
      if (pending_first && !blank && !field(first)) return false;
      pending_first = false;
      fields = 0;
      return blank || record();
    };
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      const char c = bytes_[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < bytes_.size() && bytes_[i + 1] == '"') {
            keep('"');
            ++i;
          } else {
            quoted = false;
          }
        } else {
          keep(c);
        }
      } else if (c == '"' && !started) {
        quoted = true;
        started = true;
      } else if (c == ',') {
        if (!end_field()) return;
      } else if (c == '\n' || c == '\r') {
        if (c == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n') ++i;
        if (!end_record()) return;
      } else {
        keep(c);
        started = true;
      }
    }
    if (started || field_bytes > 0 || fields > 0) (void)end_record();
  }

 private:
  std::string_view bytes_;
  std::size_t keep_;
};

}  // namespace

Markdown csv_to_markdown(std::string_view bytes, std::size_t max_output_bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // The width: the most fields of any record.
  std::size_t width = 0;
  std::size_t records = 0;
  {
    std::size_t fields = 0;
    CsvReader(bytes, 0).read(
        [&](const std::string&) {
          ++fields;
          return true;
        },
        [&] {
          width = std::max(width, fields);
          fields = 0;
          ++records;
          return true;
        });
  }
  Output out(max_output_bytes);
  if (records == 0) return Markdown{};
  width = std::max<std::size_t>(width, 1);
  // Each record after the first starts on a new line, so a table that fits
  // the budget exactly is written whole.
  std::string line = "|";
  std::size_t fields = 0;
  std::size_t written = 0;
  // A field longer than the output could never be written whole.
  CsvReader(bytes, max_output_bytes + 1)
      .read(
          [&](const std::string& field) {
            ++fields;
            line += ' ';
            line += table_cell(core::utf8::to_valid(field));
            line += " |";
            return line.size() <= out.max_bytes() || out.append(line);
          },
          [&] {
            for (; fields < width; ++fields) {
              line += "  |";
              if (line.size() > out.max_bytes()) return out.append(line);
            }
            if (written == 0) {
              line += "\n|";
              for (std::size_t i = 0; i < width && line.size() <= out.max_bytes(); ++i) {
                line += " --- |";
              }
            }
            ++written;
            fields = 0;
            const bool more = out.append(line);
            line = "\n|";
            return more;
          });
  const bool truncated = out.full();
  return Markdown{out.take(), truncated};
}

}  // namespace office::detail
