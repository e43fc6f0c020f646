// The texts that the text and git-diff reports share: ids resolved against a
// report's string table with a visible fallback, column letters, ranges, cell
// values, row lists, the labels of model columns and relationships, the
// display names of the enumerations and the one-line text of a query step
// difference. Nothing here fails: an id outside the table takes a fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/diff/model_op_records.h"
#include "core/src/diff/query_op_records.h"
#include "core/src/diff/text_table.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark {

using StringTable = const TextTable&;

inline constexpr std::string_view kUnknownText = "<unknown>";
inline constexpr std::string_view kNoneText = "<none>";

// The id's text as a view into the table, or "<unknown>" when the id is not
// in the table.
[[nodiscard]] std::string_view text_or_unknown(StringTable strings, StringId id);
// The text of an optional id, "<none>" when absent or not in the table.
[[nodiscard]] std::string_view text_or_none(StringTable strings, std::optional<StringId> id);

// 0 -> "A", 25 -> "Z", 26 -> "AA".
[[nodiscard]] std::string column_letter_text(std::uint32_t col);
// "B2:D5" for (1, 1, 4, 3); the end corner uses 32-bit unsigned arithmetic.
[[nodiscard]] std::string format_range_a1(std::uint32_t start_row, std::uint32_t start_col,
                                          std::uint32_t row_count, std::uint32_t col_count);
// "<empty>" (no value), "<blank>", a number (whole numbers below 1e15 without
// decimals, else at most ten decimals, "NaN", "inf", "-inf"), a quoted text
// with \\, \n, \r, \t and \" escaped, "TRUE"/"FALSE", an error's text
// ("#ERROR" when its id is not in the table).
[[nodiscard]] std::string format_cell_value_text(const std::optional<CellValue>& value, StringTable strings);
// The two value texts of an edited cell, as format_cell_value_text writes
// them, except that two different numbers whose texts come out the same
// (1e-20 and 2e-20 both show as 0) are both written in their shortest
// round-trip form ("1e-20", "2e-20").
[[nodiscard]] std::pair<std::string, std::string> edited_value_texts(const std::optional<CellValue>& from,
                                                                     const std::optional<CellValue>& to,
                                                                     StringTable strings);
// The 1-based rows joined with ", ": {0, 4} -> "1, 5".
[[nodiscard]] std::string format_row_list(std::span<const std::uint32_t> rows);
// The key of a duplicate key cluster: cell-value texts joined with ", ",
// where a blank or absent key cell shows as "<empty>".
[[nodiscard]] std::string key_values_text(std::span<const std::optional<CellValue>> key, StringTable strings);

// "Table.Column".
[[nodiscard]] std::string model_column_label(StringTable strings, StringId table, StringId name);
// "From[col] -> To[col]".
[[nodiscard]] std::string relationship_label(StringTable strings, StringId from_table, StringId from_column,
                                             StringId to_table, StringId to_column);

// "Table \"Sales\"", or for a measure "Measure \"Sales/# Orders\"" (its
// name; "<unknown>" when it has none).
[[nodiscard]] std::string model_object_label(StringTable strings, ModelObjectKind object, StringId table,
                                             std::optional<StringId> name);

[[nodiscard]] std::string_view query_change_kind_display_text(QueryChangeKind kind);
[[nodiscard]] std::string_view query_metadata_field_display_text(QueryMetadataField field);
[[nodiscard]] std::string_view step_type_display_text(StepType type);
[[nodiscard]] std::string_view model_column_property_display_text(ModelColumnProperty property);
[[nodiscard]] std::string_view relationship_property_display_text(RelationshipProperty property);
[[nodiscard]] std::string_view model_object_property_display_text(ModelObjectProperty property);
[[nodiscard]] std::string_view dax_change_kind_display_text(DaxChangeKind kind);
[[nodiscard]] std::string_view ast_diff_mode_display_text(AstDiffMode mode);

// "steps: +{added} -{removed} ~{modified} r{reordered}".
[[nodiscard]] std::string step_counts_text(std::span<const StepDiff> step_diffs);
// "+ name (Table.SelectRows)", "- ...", "r name 1 -> 3",
// "~ name (Other) [renamed a -> b, refs -1 +2, params]".
[[nodiscard]] std::string step_diff_text(const StepDiff& diff, StringTable strings);

}  // namespace gridlark
