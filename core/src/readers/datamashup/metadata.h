// The permissions and the metadata sections of a DataMashup: what Power Query
// may evaluate, and for each query where it loads and in which group it sits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/mashup_records/datamashup_records.h"
#include "core/src/readers/datamashup/datamashup_error.h"

namespace gridlark {

// The permissions XML. Never fails: an empty section, text that is not
// UTF-8, or a malformed document or reference anywhere give the defaults.
Permissions read_permissions(std::span<const std::uint8_t> section);

// The metadata section: an XML document (it starts, after white space, with
// "<" or a byte-order mark) or the binary form [version u32][length L u32]
// [L bytes of XML][ignored]. One record per Item whose ItemType is exactly
// "Formula", in document order; element and attribute names are compared by
// local name. A query's group id becomes its path of group names when the
// "QueryGroups" entry resolves it (read_query_group_paths).
// Errors (XmlError unless said otherwise):
//  - "metadata XML not found": binary form shorter than 8 bytes;
//  - InvalidHeader "metadata length prefix invalid": 8 + L past the end;
//  - "metadata is not valid UTF-8";
//  - "Formula item missing ItemPath", "invalid percent-encoding in
//    ItemPath", "invalid UTF-8 in ItemPath", "invalid ItemPath in metadata"
//    (no "/" or nothing before it);
//  - the reader's message for malformed XML, a bad reference or attribute.
[[nodiscard]] std::expected<MashupMetadata, DataMashupError> parse_metadata(
    std::span<const std::uint8_t> section);

// An entry value as a boolean: white space trimmed, one leading "l"/"L" (the
// number marker of entry values) dropped, ASCII case ignored; "1", "true" and
// "yes" are true, "0", "false" and "no" false, anything else is none.
std::optional<bool> parse_entry_bool(std::string_view text);

}  // namespace gridlark
