// Reading .xlsx and .xlsm workbooks: the sheet list (name, kind, visibility), the
// date system, and for a worksheet its value range and its formula range. Cell
// values keep their kind: numbers, texts (shared or inline), booleans, error
// values, ISO 8601 date and duration texts, and numbers formatted as dates or
// durations (by the built-in or the workbook's own number formats), which are
// date-time serials under the workbook's date system. The package is read
// through ooxml's caps, so a zip bomb fails instead of filling memory; a sheet is
// parsed whole, so callers that must bound memory check its area first.
//
// Blocking file I/O and parsing: call from a worker thread. A Workbook is used by
// one thread at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "xlsx/cell.h"

namespace xlsx {

enum class SheetKind { worksheet, chartsheet, dialogsheet, macrosheet };
enum class Visibility { visible, hidden, very_hidden };

struct SheetInfo {
  std::string name;
  SheetKind kind = SheetKind::worksheet;
  Visibility visibility = Visibility::visible;
  std::string part;  // the sheet's part name in the package
};

class Workbook {
 public:
  // Opens the workbook; the error names what could not be read.
  static Result<Workbook> open(const std::filesystem::path& path);
  // The same for a workbook held in memory; `bytes` must outlive the Workbook.
  static Result<Workbook> open_memory(std::string_view bytes);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // In the workbook's order.
  const std::vector<SheetInfo>& sheets() const;
  // True for the 1904 date system (serial 0 = 1904-01-01).
  bool date1904() const;

  // The values of sheet `index` (a worksheet or macro sheet).
  Result<Range<Value>> values(std::size_t index);
  // The formulas of sheet `index`, without their leading "="; a cell of a shared
  // formula gets the formula moved to its own place.
  Result<Range<std::string>> formulas(std::size_t index);

 private:
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xlsx
