/*
 * Maps enumeration values to fixed JSON texts by using the numeric value as an index into a
 * constant table. The public functions each pair one enumeration with its table and leave the
 * lookup and range check to a shared template. The tables carry no enumerator names, so the
 * position of a text is its whole meaning.
 */
#include "core/src/output/json/json_texts.h"

#include <cstddef>

#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

// N is deduced from the table, so the bound follows the number of texts. With the three texts of
// kQueryChangeKind, values 0 to 2 pass and 3 fails the check. A negative value would convert to a
// huge index and fail too.
template <std::size_t N, class E>
std::string_view pick(const std::string_view (&texts)[N], E value) {
  const auto index = static_cast<std::size_t>(value);
  GL_CHECK(index < N, "enumeration value without a JSON text");
  return texts[index];
}

// Order must follow the numeric values of the enumeration: 2 gives "added". Inserting a text in
// the middle shifts the ones after it without a compile error.
constexpr std::string_view kFormulaDiff[] = {"unknown",         "unchanged",       "added",
                                             "removed",         "formatting_only", "filled",
                                             "semantic_change", "text_change"};
constexpr std::string_view kQueryChangeKind[] = {"semantic", "formatting_only", "renamed"};
constexpr std::string_view kQueryMetadataField[] = {"LoadToSheet", "LoadToModel", "GroupPath",
                                                    "ConnectionOnly"};
// Shares its first two texts with kQueryChangeKind but differs at index 2, "unknown" against
// "renamed", so the two tables cannot be merged.
constexpr std::string_view kDaxChangeKind[] = {"semantic", "formatting_only", "unknown"};
constexpr std::string_view kModelColumnProperty[] = {"hidden", "format_string", "sort_by",
                                                     "summarize_by"};
constexpr std::string_view kModelObjectKind[] = {"table", "measure"};
constexpr std::string_view kModelObjectProperty[] = {"format_string", "description", "display_folder",
                                                     "hidden"};
constexpr std::string_view kRelationshipProperty[] = {"cross_filtering_behavior", "cardinality",
                                                      "is_active"};
constexpr std::string_view kStepType[] = {"table_select_rows",
                                          "table_remove_columns",
                                          "table_rename_columns",
                                          "table_transform_column_types",
                                          "table_nested_join",
                                          "table_join",
                                          "other"};
constexpr std::string_view kAstDiffMode[] = {"small_exact", "large_heuristic"};

}  // namespace

// The returned view refers to a string literal, so it stays valid for the whole run and callers
// may keep it.
std::string_view formula_diff_text(FormulaDiffResult value) { return pick(kFormulaDiff, value); }
std::string_view query_change_kind_text(QueryChangeKind value) {
  return pick(kQueryChangeKind, value);
}
std::string_view query_metadata_field_text(QueryMetadataField value) {
  return pick(kQueryMetadataField, value);
}
std::string_view dax_change_kind_text(DaxChangeKind value) { return pick(kDaxChangeKind, value); }
std::string_view model_column_property_text(ModelColumnProperty value) {
  return pick(kModelColumnProperty, value);
}
std::string_view model_object_kind_text(ModelObjectKind value) { return pick(kModelObjectKind, value); }
std::string_view model_object_property_text(ModelObjectProperty value) {
  return pick(kModelObjectProperty, value);
}
std::string_view relationship_property_text(RelationshipProperty value) {
  return pick(kRelationshipProperty, value);
}
std::string_view step_type_text(StepType value) { return pick(kStepType, value); }
std::string_view ast_diff_mode_text(AstDiffMode value) { return pick(kAstDiffMode, value); }

}  // namespace gridlark
