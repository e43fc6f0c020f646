// The query groups of a DataMashup's metadata: the entry that lists every
// group (id, name, parent) turns the group id a query's own entry names into
// the path of group names from the root. The application gives groups new
// ids when it saves, so only the names say whether a query changed group.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace gridlark {

// Group id (lower-cased) to its path of names from the root joined by "/".
using QueryGroupPaths = std::unordered_map<std::string, std::string>;

// `value` is the entry's value as written: one "s" (the string marker of
// entry values), then either a JSON list of objects with "id", "name" and
// "parentId", its character references not yet decoded (as Excel writes
// it), or Base64 of the binary list Power BI writes: a 32-bit count, then
// per group a 32-bit field, the id as 16 bytes, the name and the description
// as length-prefixed UTF-8, a parent flag (0, or 1 followed by the parent's
// 16 bytes) and a 32-bit order. A list that does not read whole gives no
// paths. A group whose parent chain loops, or reaches an id the list lacks,
// has no path.
QueryGroupPaths read_query_group_paths(std::string_view value);

}  // namespace gridlark
