// The fixed texts that the JSON forms write for enumeration values.
#pragma once

#include <string_view>

#include "core/src/diff/diff_op.h"

namespace gridlark {

std::string_view formula_diff_text(FormulaDiffResult value);  // "unknown", ..., "text_change"
std::string_view query_change_kind_text(
    QueryChangeKind value);  // "semantic", "formatting_only", "renamed"
std::string_view query_metadata_field_text(QueryMetadataField value);  // "LoadToSheet", ...
std::string_view dax_change_kind_text(
    DaxChangeKind value);  // "semantic", "formatting_only", "unknown"
std::string_view model_column_property_text(ModelColumnProperty value);  // "hidden", ...
std::string_view model_object_kind_text(ModelObjectKind value);          // "table", "measure"
std::string_view model_object_property_text(ModelObjectProperty value);  // "format_string", ...
std::string_view relationship_property_text(
    RelationshipProperty value);                         // "cross_filtering_behavior", ...
std::string_view step_type_text(StepType value);         // "table_select_rows", ..., "other"
std::string_view ast_diff_mode_text(AstDiffMode value);  // "small_exact", "large_heuristic"

}  // namespace gridlark
