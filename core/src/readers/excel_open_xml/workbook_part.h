// The workbook part ("xl/workbook.xml"): its sheet entries and its defined
// names, read in two passes with the pull reader. Element names are matched
// by local name, so a prefixed SpreadsheetML workbook (<x:sheet>) reads like
// an unprefixed one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/readers/grid_parser/grid_parse_error.h"

namespace gridlark {

// One `sheet` element that has a `name`, in document order.
struct SheetEntry {
  std::string name;
  std::optional<std::string> relationship_id;  // `r:id`
  std::optional<std::uint32_t> sheet_id;       // `sheetId`, when it is a number
};

// Errors: the pull reader's, as XmlErrorAt at its position.
[[nodiscard]] std::expected<std::vector<SheetEntry>, GridParseError> read_workbook_sheets(
    std::string_view bytes);

// Appends a NamedRange per `definedName`, interning scope sheet name (for a
// sheet-local name), qualified name, then reference text. Errors (XmlErrorAt
// at the reader's position): "definedName missing required 'name'
// attribute", "definedName localSheetId {} out of bounds (sheets={})", and
// the pull reader's own.
[[nodiscard]] std::expected<void, GridParseError> read_defined_names(
    std::string_view bytes, const std::vector<SheetEntry>& sheets, StringPool& pool,
    std::vector<NamedRange>& named_ranges);

// The sheet name as it stands before "!": quoted, with "'" doubled, when it
// holds a space or one of ! ' ( ) , ; [ ]. "Bob's" gives "'Bob''s'".
std::string quote_sheet_name(std::string_view name);

}  // namespace gridlark
