// Relationship parts ("_rels/<part>.rels") and the part paths their targets
// lead to. A part path has no leading "/" and its segments joined by "/";
// the opener finds its archive entry with ZipContainer::package_entry_name
// (exactly, else ignoring ASCII case with "\" read as "/"). Paths are
// never refused here; a target that leads nowhere is simply absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/src/model/workbook/workbook.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/open_profile.h"
#include "core/src/readers/grid_parser/grid_parse_error.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

// Relationship id to target (decoded, not percent-decoded); a repeated id
// keeps the later target.
using RelationshipMap = std::unordered_map<std::string, std::string>;

// Every `Relationship` element (unprefixed, or under a prefix declared for
// the relationships namespace) with both `Id` and
// `Target`. Errors: the pull reader's, as XmlErrorAt at its position.
[[nodiscard]] std::expected<RelationshipMap, GridParseError> parse_relationships(
    std::string_view bytes);

// Targets, in document order, of the relationships whose `Type` contains
// "drawing" (case-sensitive, so VML "Drawing" types do not count).
[[nodiscard]] std::expected<std::vector<std::string>, GridParseError> find_drawing_relationship(
    std::string_view bytes);

// The sheet relationships of the workbook: worksheets by id, and the ids of
// sheets of other kinds (chart, dialog and macro sheets) with their kind.
struct WorkbookRelationships {
  RelationshipMap worksheets;
  std::unordered_map<std::string, SheetKind> other_sheets;
};

// As read_worksheet_relationships, keeping the other sheet kinds too, from
// the relationship part `rels_part` (that of a workbook part kept elsewhere
// than "xl/workbook.xml").
[[nodiscard]] std::expected<WorkbookRelationships, PackageError> read_workbook_relationships(
    ZipContainer& container, OpenWorkbookProfile* profile,
    std::string_view rels_part = "xl/_rels/workbook.xml.rels");

// The part the package's own relationships ("_rels/.rels") name as its main
// document (the Type ending in "/officeDocument"), resolved from the package
// root; none when the part, or such a relationship, is absent or the part is
// not well-formed (it is only asked when "xl/workbook.xml" is absent).
std::optional<std::string> office_document_part(ZipContainer& container);

// The target of the first officeDocument relationship in the bytes of a
// package relationship part, as written; none when it has none or is not
// well-formed.
std::optional<std::string> office_document_target(std::string_view rels_bytes);

// The workbook's worksheet relationships ("xl/_rels/workbook.xml.rels"; Type
// containing "worksheet"): an empty map when the part is absent. Errors:
// Container for other container errors, InvalidXml for malformed XML.
// Timings and size go to `profile` when it is given.
[[nodiscard]] std::expected<RelationshipMap, PackageError> read_worksheet_relationships(
    ZipContainer& container, OpenWorkbookProfile* profile);

// The worksheet part of a sheet at 1-based `position`: the target of its
// relationship id when the map holds it, else "xl/worksheets/sheet{N}.xml"
// with its sheetId or, without one, its position.
std::string worksheet_part_path(std::optional<std::string_view> relationship_id,
                                std::optional<std::uint32_t> sheet_id, std::size_t position,
                                const RelationshipMap& worksheet_relationships);

// A workbook relationship target as a path under "xl/": leading "/" removed,
// "xl/" prefixed unless present; "." and ".." are kept as written.
std::string resolve_xl_target(std::string_view target);

// A target relative to the folder of `source_part` ("/x" and "xl/x" are
// from the package root), trimmed of Unicode white space and normalised.
// Example: ("xl/worksheets/sheet1.xml", "../drawings/drawing1.xml") gives
// "xl/drawings/drawing1.xml".
std::string resolve_relationship_target(std::string_view source_part, std::string_view target);

// Empty and "." segments dropped, ".." removes the previous segment (or
// nothing at the root); backslashes, escapes and case are kept.
std::string normalize_part_path(std::string_view path);

// "xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels".
std::string sheet_rels_path(std::string_view part);

}  // namespace gridlark
