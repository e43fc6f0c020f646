// Reading the DataModelSchema part of a Power BI package into its tabular
// model: tables with their columns, measures and relationships, normalised.
#pragma once

#include <expected>
#include <string_view>

#include "core/src/model/tabular/tabular_model.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

// `bytes` is the whole part: UTF-8 (with or without a byte-order mark) or
// UTF-16. Records without their identifying texts are dropped silently, and
// so are columns of type "rowNumber"; the M partitions and shared
// expressions become the model's queries. A document without a model or
// without its table list falls back to a search for measure lists (the
// model's `read_by_fallback`). The properties of measures (format string,
// description, display folder) and tables (description, hidden flag) are read
// leniently: a string or a list of lines, a boolean for the flag; any other
// value leaves the property absent. Errors: UnsupportedFormat with
//  - "DataModelSchema is not UTF-8: {decoder description}", or "... is not
//    UTF-16: ..." for a broken UTF-16 text;
//  - "DataModelSchema JSON parse error: {description} at line {l} column {c}"
//    for malformed JSON, a value of the wrong type, a repeated known key or
//    nesting deeper than 512.
//
// Example:
//   std::expected<TabularModel, PackageError> model = parse_data_model_schema(part_bytes);
[[nodiscard]] std::expected<TabularModel, PackageError> parse_data_model_schema(std::string_view bytes);

}  // namespace gridlark
