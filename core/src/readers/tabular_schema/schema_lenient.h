// The fallback of the DataModelSchema reader, for a document that parsed
// strictly but held no model or no table list: a generic walk that collects
// every measure list it finds, naming each measure after the nearest named
// object around the list.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/src/model/tabular/tabular_model.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

// `text` is valid UTF-8 without a byte-order mark, as the strict stage saw
// it; its nesting is already known to be within the strict stage's bound.
// The model has measures only, normalised. Errors: UnsupportedFormat
// "DataModelSchema JSON parse error: {description}".
[[nodiscard]] std::expected<TabularModel, PackageError> parse_data_model_schema_lenient(std::string_view text);

// Appends the measures found under `value`; `context` is the inherited name
// (empty for none).
void collect_measures_lenient(const nlohmann::json& value, const std::string& context, TabularModel& model);

}  // namespace gridlark
