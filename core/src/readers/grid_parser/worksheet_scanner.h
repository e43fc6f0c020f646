// The worksheet scanner: one forward pass over a worksheet part that turns
// its cell elements into a Grid and collects the relationship ids of its
// drawings. It is not a general XML reader: it recognises `dimension`,
// `drawing`, the cell element `c` and, inside a cell, `v`, `f` and `is`, and
// steps over everything else, checking only that the part is well-formed
// (every end tag closes the innermost open element, no "<" in an attribute
// value, no control byte in a name) and that `sheetData` holds only `row`
// elements and a row only `c` and `extLst`, so no damaged element drops a
// cell unseen. No tree, no events, no allocation per cell beyond the grid:
// attribute values and element texts are examined in place and copied only
// when they become texts.
//
// SpreadsheetML element names are matched by local name under the sheet's
// own prefix (the prefix of its root `worksheet` element, or none), so a
// sheet written as <x:worksheet><x:sheetData><x:row><x:c> reads like an
// unprefixed one.
//
// Example:
//   auto sheet = parse_worksheet_xml(bytes, shared_strings, pool, true);
//   if (!sheet) return grid_error_to_package_error(sheet.error(), part);
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/readers/container/part_stream.h"
#include "core/src/readers/grid_parser/duplicate_addresses.h"
#include "core/src/readers/grid_parser/windowed_scan.h"

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/grid.h"
#include "core/src/readers/grid_parser/grid_parse_error.h"

namespace gridlark {

struct ParsedWorksheet {
  std::vector<std::string> drawing_ids;  // `r:id` of `drawing` elements, in order
  Grid grid{0, 0};
  // Addresses named by more than one cell element (the grid holds the
  // last), and row numbers of more than one row element.
  std::optional<RepeatedAddresses> repeated_cells;
  std::optional<RepeatedAddresses> repeated_rows;
};

// Scans one worksheet part. `collect_drawings` is true when the sheet has a
// relationship part; only then are `drawing` elements read.
// A `row` or `c` without `r` takes the place after the previous one: the
// row after the previous row element (the first is row 1), the column after
// the previous cell element of its row, self-closing ones included (the
// first is column A).
// Errors: XmlErrorAt for unterminated, malformed or mismatched markup, an
// element out of place in sheetData or a row, invalid UTF-8
// or bad entities in the attributes and texts it reads, a cell without an
// address whose place cannot be known ("cell missing address": a malformed
// attribute stopped the search for its `r`, or its row's number could not
// be read) and the end of the part inside a cell; InvalidAddress for a cell
// address that is not a plain A1 reference; SharedStringOutOfBounds.
[[nodiscard]] std::expected<ParsedWorksheet, GridParseError> parse_worksheet_xml(
    std::string_view bytes, std::span<const StringId> shared_strings, StringPool& pool,
    bool collect_drawings);

using WorksheetStreamError = StreamScanError;

// parse_worksheet_xml over a part read as a stream, keeping only a window of
// it in memory (see windowed_scan.h). The result, the texts interned and
// their order, and every error with its position are exactly those of
// parse_worksheet_xml on the whole part read by read_part_limited, except
// that a construct longer than kMaxConstructBytes ends the scan: a read
// error of the part (ZipRead) wins over a scan error, as it would stop a
// whole read before any scan.
// With `options.row_chunk_bytes`, the rows ahead of the scan in the window
// are cut into pieces that the thread pool scans apart, each into a pool of
// its own; the cells of a piece are taken, in order, only when its bytes
// and the shared formulas before it decide them (rows with a number, no
// markup but rows, cells and what they hold), their texts interned into
// `pool` in the order the serial scan interns them, and the serial scan
// reads the rest, so the result is the same.
// Errors: the stream's ContainerError, or parse_worksheet_xml's error.
[[nodiscard]] std::expected<ParsedWorksheet, WorksheetStreamError> parse_worksheet_stream(
    PartStream& part, std::span<const StringId> shared_strings, StringPool& pool,
    bool collect_drawings, const StreamScanOptions& options = {});

// The raw value (between the quotes) of the attribute named exactly `name`
// in the tag text from `from` (the end of the element name) to `to` (its
// ">"), or none. A malformed attribute ends the search.
std::optional<std::string_view> find_attribute(std::string_view bytes, std::size_t from,
                                               std::size_t to, std::string_view name);

// A plain A1 reference ("B12", "ab3"; no "$", spaces or sheet) as zero-based
// (row, column), or none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1_reference(std::string_view text);

}  // namespace gridlark
