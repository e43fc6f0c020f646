// The objects inside one side of a changed PBIP document, so that a report
// can say which pages, visuals, tables or measures changed, not just which
// file. A heuristic reader, not a parser: a report document is read as one
// JSON object with a few known members, a model document line by line by
// keyword and indentation.
//
// A model object's content is its block of lines, and blocks nest (a table's
// block holds its columns' blocks), so contents are kept as ranges of the
// side's text rather than copies: a document whose lines each go one level
// deeper would otherwise copy its text once per line. A report object's
// content is its canonical JSON, kept in one store per side.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/model/pbip_project/pbip_doc_type.h"

namespace gridlark {

// The order is the sort order of entities within a document.
enum class PbipEntityKind : std::uint8_t {
  Report = 0,
  Page = 1,
  Visual = 2,
  Theme = 3,
  Bookmark = 4,
  Model = 5,
  Table = 6,
  Column = 7,
  Measure = 8,
  Relationship = 9,
  Other = 10,
};

// "Report", "Page", ..., "Other".
[[nodiscard]] std::string_view pbip_entity_kind_debug(PbipEntityKind kind);

// Where a content lies: in the side's normalised text, or in the side's
// store of canonical JSON items.
enum class PbipContentSource : std::uint8_t { Text, Items };

struct PbipContentRange {
  PbipContentSource source = PbipContentSource::Text;
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct PbipEntity {
  PbipEntityKind kind = PbipEntityKind::Other;
  std::string label;               // identity within the kind
  std::optional<std::string> key;  // location: "/pages/0", "table:Sales"
  PbipContentRange content;        // always ends with a line feed
  std::uint64_t hash = 0;          // XXH3-64 of the content
};

using PbipEntityId = std::pair<PbipEntityKind, std::string>;

struct PbipEntities {
  // Ordered by kind, then label bytes; the first object of an identity wins.
  std::map<PbipEntityId, PbipEntity> by_id;
  std::string items;  // the canonical JSON contents of report objects
};

// One side of a document as the extractor sees it.
struct PbipSideText {
  std::string_view text;  // normalised: line feeds only, ending with one
  bool has_error = false;
};

// Nothing for an absent side, a side with an error, a text of whitespace
// only, or the type Other. A report document whose `path` names a page,
// visual or bookmark file is that one object (labelled with the name, keyed
// by the path); any other report document yields the pages, visuals, theme
// and bookmarks it lists. A model document yields tables, columns, measures
// and relationships when its path lies in a model definition (not in its
// cultures), else nothing; a leading UTF-8 byte-order mark belongs to no
// object. Unreadable JSON yields nothing. Ranges of source Text refer to
// `side.text`.
// Example: extract_pbip_entities(PbipDocType::Model, "M.SemanticModel/definition/tables/T.tmdl", side).
[[nodiscard]] PbipEntities extract_pbip_entities(PbipDocType doc_type, std::string_view path,
                                                 std::optional<PbipSideText> side);

// The bytes a range names, given the side's text and item store.
[[nodiscard]] inline std::string_view pbip_content(PbipContentRange range, std::string_view text,
                                                   std::string_view items) {
  return (range.source == PbipContentSource::Text ? text : items).substr(range.offset, range.length);
}

}  // namespace gridlark
