// The shared-string table of a workbook ("xl/sharedStrings.xml"): entry i is
// the text of the i-th `si` element, the concatenation of every `t` text
// inside it at any depth (rich-text and phonetic runs alike). A byte scanner
// of its own: it looks only at `si` and `t` (by local name, any prefix) and
// steps over everything else without checking nesting.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/open_profile.h"
#include "core/src/readers/grid_parser/grid_parse_error.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

// Scans the part's bytes; each `si` is interned when it ends, so new texts
// take ids in document order. Into a MergedLater pool the table is deferred
// (see StringPool::defer): its texts are kept as read, unindexed, and
// interned into the pool it joins.
// Errors (XmlErrorAt): unterminated comments, instructions, CDATA sections,
// declarations and tags, malformed tags, nested markup or a foreign end tag
// inside a `t` text, invalid UTF-8 or a bad entity in a `t` text, and the
// end of the part inside an `si` or a `t`.
[[nodiscard]] std::expected<std::vector<StringId>, GridParseError> scan_shared_strings(
    std::string_view bytes, StringPool& pool);

// Streams and scans "xl/sharedStrings.xml" (under the streamed limits,
// holding only a window of it); an empty table when it is absent. With
// `keep_deferred` false a MergedLater pool keeps only the ids, for a caller
// that takes them from a table stored alike.
// Errors: Container for a container error, InvalidXml for a scan error.
[[nodiscard]] std::expected<std::vector<StringId>, PackageError> read_shared_strings(
    ZipContainer& container, StringPool& pool, OpenWorkbookProfile* profile, bool keep_deferred = true);

// Whether both archives hold a shared-string part and store it alike (see
// StoredEntry): read into one pool, the two give the same ids.
[[nodiscard]] bool same_shared_strings(const ZipContainer& one, const ZipContainer& other);

}  // namespace gridlark
