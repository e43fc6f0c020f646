// Finding the DataMashup of a workbook: the Base64 text of a `DataMashup`
// element inside one of the custom XML items ("customXml/...item....xml").
// Candidates are tried in the archive's central-directory order, every one
// is read (so each counts against the total limit), and at most one may hold
// a DataMashup.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/datamashup/framing.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

// Whether an entry name is a customXml item candidate (byte-exact: at least
// ten bytes, "customXml/" prefix, ".xml" suffix, "item" anywhere).
bool is_mashup_candidate(std::string_view name);

// The framed DataMashup of the workbook, or none. Errors: ReadPartFailed for
// an unreadable candidate; DataMashupPartError (naming the part) when its
// DataMashup cannot be extracted, decoded or split, and with FramingInvalid
// for a second DataMashup.
[[nodiscard]] std::expected<std::optional<RawDataMashup>, PackageError> read_workbook_mashup(
    ZipContainer& container);

}  // namespace gridlark
