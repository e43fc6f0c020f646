// The records of one opened workbook file: sheets with their grids, defined
// names, charts, VBA modules and the Power Query content. All texts are pool
// ids except VBA source code, which each module owns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/mashup_records/datamashup_records.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

enum class SheetKind : std::uint8_t { Worksheet = 0, Chart = 1, Macro = 2, Other = 3 };

// The variant name, as messages show it ("Worksheet", "Chart", ...).
const char* sheet_kind_name(SheetKind kind);

struct Sheet {
  Grid grid;
  std::optional<std::uint32_t> sheet_id;
  StringId name = 0;
  SheetKind kind = SheetKind::Worksheet;
};

// A defined name. A sheet-local name reads "Sheet!Name" and has its sheet as
// scope; `refers_to` is the trimmed definition (the empty text when empty).
struct NamedRange {
  std::optional<StringId> scope;
  StringId name = 0;
  StringId refers_to = 0;
};

// One chart placed on a sheet through a drawing.
struct ChartObject {
  StringId sheet = 0;
  std::optional<std::uint32_t> sheet_id;
  StringId name = 0;
  StringId chart_type = 0;
  std::optional<StringId> first_ref;
  u128 content_hash = 0;
};

struct VbaModule {
  StringId name = 0;
  // 0 for a procedural module, 3 for a document, class or designer module.
  std::uint8_t module_type = 0;
  std::string code;
  // Why the module's source could not be read, when it could not; `code`
  // is then empty and means nothing.
  std::optional<std::string> unreadable;
};

struct Workbook {
  std::vector<Sheet> sheets;
  std::vector<NamedRange> named_ranges;
  std::vector<ChartObject> charts;
  // What the reader had to decide about a damaged but readable part (a
  // repeated cell, a sheet read by its fallback part), as warning texts
  // naming the sheet; each makes a diff of this workbook incomplete.
  std::vector<std::string> read_warnings;
  // What the reader noticed that leaves nothing of the workbook unread (a
  // package that does not name its workbook part, found at its usual
  // place): shown as warnings, never making a diff incomplete.
  std::vector<std::string> read_notes;
};

// One opened workbook file. `vba_modules` is absent when the package has no
// VBA project and present (possibly empty) when it has one.
struct WorkbookPackage {
  Workbook workbook;
  std::optional<DataMashup> data_mashup;
  std::optional<std::vector<VbaModule>> vba_modules;
};

}  // namespace gridlark
