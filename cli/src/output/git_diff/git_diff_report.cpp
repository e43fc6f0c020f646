/*
 * Writes a diff report as text in the style of git diff: three header lines, then one hunk for
 * each group of operations that has any. write_git_diff groups the operations and hands each group
 * to write_hunk, which writes the heading and passes the operations one at a time to
 * write_git_diff_op. There a LineWriter is visited with the operation, and the overload for its
 * type formats one or more lines. Lines carrying report texts or paths go through escaped_line
 * before they reach the ByteWriter. The first write error is kept and returned to the caller.
 */
#include "cli/src/output/git_diff/git_diff_report.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli/src/output/control_escape.h"
#include "cli/src/output/text/op_groups.h"
#include "cli/src/output/try_write.h"

namespace gridlark {
namespace {

// A changed query lists this many step differences; the rest is counted.
constexpr std::size_t kStepLines = 3;

// Widened before the addition, so index 4294967295 gives 4294967296 and doesn't wrap to 0.
std::uint64_t one_based(std::uint32_t index) { return std::uint64_t{index} + 1; }
// The one-based number of the last row, which equals the zero-based end past it. Start 4 with
// count 3 covers indexes 4 to 6, shown as rows 5-7.
std::uint64_t end_of(std::uint32_t start, std::uint32_t count) { return std::uint64_t{start} + count; }

// Writes each line as soon as it is formatted and keeps the first error.
class LineWriter {
 public:
  LineWriter(ByteWriter& out, StringTable strings) : out_(out), strings_(strings) {}

  // To be read after the visit: the overloads return nothing, so a failed write shows up only
  // here.
  std::expected<void, OutputError> result() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

  void operator()(const SheetAdded& op) { line("+ Sheet \"{}\": ADDED", text(op.sheet)); }
  void operator()(const SheetRemoved& op) { line("- Sheet \"{}\": REMOVED", text(op.sheet)); }
  void operator()(const SheetRenamed& op) { line("~ Sheet renamed: \"{}\" -> \"{}\"", text(op.from), text(op.to)); }
  void operator()(const RowAdded& op) { line("+ Row {}: ADDED", one_based(op.row_idx)); }
  void operator()(const RowRemoved& op) { line("- Row {}: REMOVED", one_based(op.row_idx)); }
  // Gives the number of rows on each side, not the rows themselves, so the line stays short for a
  // large cluster.
  void operator()(const DuplicateKeyCluster& op) {
    line("~ Duplicate key cluster: key=[{}] left_rows={} right_rows={}", key_values_text(op.key, strings_),
         op.left_rows.size(), op.right_rows.size());
  }
  void operator()(const RowReplaced& op) { line("~ Row {}: REPLACED", one_based(op.row_idx)); }
  void operator()(const ColumnAdded& op) { line("+ Column {}: ADDED", column_letter_text(op.col_idx)); }
  void operator()(const ColumnRemoved& op) { line("- Column {}: REMOVED", column_letter_text(op.col_idx)); }
  void operator()(const BlockMovedRows& op) {
    line("- Block: rows {}-{} (moved)", one_based(op.src_start_row), end_of(op.src_start_row, op.row_count));
    line("+ Block: rows {}-{} (moved)", one_based(op.dst_start_row), end_of(op.dst_start_row, op.row_count));
  }
  // Both ends are inclusive, hence the - 1: start index 1 with count 3 ends at index 3. This needs
  // col_count to be at least 1, since 0 would name the column before the start.
  void operator()(const BlockMovedColumns& op) {
    line("- Block: columns {}-{} (moved)", column_letter_text(op.src_start_col),
         column_letter_text(op.src_start_col + op.col_count - 1));
    line("+ Block: columns {}-{} (moved)", column_letter_text(op.dst_start_col),
         column_letter_text(op.dst_start_col + op.col_count - 1));
  }
  // The operation's source size serves for both ranges, as a move changes the position and not the
  // extent.
  void operator()(const BlockMovedRect& op) {
    line("- Block: {} (moved)", format_range_a1(op.src_start_row, op.src_start_col, op.src_row_count, op.src_col_count));
    line("+ Block: {} (moved)", format_range_a1(op.dst_start_row, op.dst_start_col, op.src_row_count, op.src_col_count));
  }
  void operator()(const RectReplaced& op) {
    line("~ Rect replaced: {}", format_range_a1(op.start_row, op.start_col, op.row_count, op.col_count));
  }
  // The address is formatted once and shared, so the old and the new line name the cell
  // identically.
  void operator()(const CellEdited& op) {
    const std::string address = format_a1_address(op.addr.row, op.addr.col);
    line("- Cell {}: {}", address, format_cell_value_text(op.from.value, strings_));
    line("+ Cell {}: {}", address, format_cell_value_text(op.to.value, strings_));
  }
  void operator()(const VbaModuleAdded& op) { line("+ VBA module \"{}\": ADDED", text(op.name)); }
  void operator()(const VbaModuleRemoved& op) { line("- VBA module \"{}\": REMOVED", text(op.name)); }
  void operator()(const VbaModuleChanged& op) { line("~ VBA module \"{}\": CHANGED", text(op.name)); }
  void operator()(const NamedRangeAdded& op) { line("+ Named range \"{}\": ADDED", text(op.name)); }
  void operator()(const NamedRangeRemoved& op) { line("- Named range \"{}\": REMOVED", text(op.name)); }
  void operator()(const NamedRangeChanged& op) {
    line("- Named range \"{}\": {}", text(op.name), text(op.old_ref));
    line("+ Named range \"{}\": {}", text(op.name), text(op.new_ref));
  }
  void operator()(const ChartAdded& op) { line("+ Chart \"{}\": ADDED", text(op.name)); }
  void operator()(const ChartRemoved& op) { line("- Chart \"{}\": REMOVED", text(op.name)); }
  void operator()(const ChartChanged& op) { line("~ Chart \"{}\": CHANGED", text(op.name)); }
  void operator()(const QueryAdded& op) { line("+ Query \"{}\": ADDED", text(op.name)); }
  void operator()(const QueryRemoved& op) { line("- Query \"{}\": REMOVED", text(op.name)); }
  // A rename takes two lines here, unlike a sheet's, which fits both names on one.
  void operator()(const QueryRenamed& op) {
    line("- Query \"{}\"", text(op.from));
    line("+ Query \"{}\" (renamed)", text(op.to));
  }
  // The detail is optional; without it the kind of change on the first line is all that is shown.
  void operator()(const QueryDefinitionChanged& op) {
    line("~ Query \"{}\": definition changed ({})", text(op.name), query_change_kind_display_text(op.change_kind));
    if (op.semantic_detail) semantic_detail_lines(*op.semantic_detail);
  }
  // A missing value is written as kNoneText, so a field that was set or cleared still gives a full
  // pair of lines.
  void operator()(const QueryMetadataChanged& op) {
    const std::string_view field = query_metadata_field_display_text(op.field);
    line("- Query \"{}\".{}: {}", text(op.name), field, op.old_value ? text(*op.old_value) : kNoneText);
    line("+ Query \"{}\".{}: {}", text(op.name), field, op.new_value ? text(*op.new_value) : kNoneText);
  }
  void operator()(const TableAdded& op) { line("+ Table \"{}\": ADDED", text(op.name)); }
  void operator()(const TableRemoved& op) { line("- Table \"{}\": REMOVED", text(op.name)); }
  void operator()(const ModelColumnAdded& op) {
    const std::string label = model_column_label(strings_, op.table, op.name);
    // The id is checked against the table before it is used as an index. An id past the end is
    // treated like a missing type, and the line leaves the type out.
    if (op.data_type && *op.data_type < strings_.size()) {
      line("+ Column \"{}\": ADDED (type={})", label, strings_[*op.data_type]);
    } else {
      line("+ Column \"{}\": ADDED", label);
    }
  }
  void operator()(const ModelColumnRemoved& op) {
    line("- Column \"{}\": REMOVED", model_column_label(strings_, op.table, op.name));
  }
  void operator()(const ModelColumnTypeChanged& op) {
    const std::string label = model_column_label(strings_, op.table, op.name);
    line("- Column \"{}\": type: {}", label, text_or_none(strings_, op.old_type));
    line("+ Column \"{}\": type: {}", label, text_or_none(strings_, op.new_type));
  }
  void operator()(const ModelColumnPropertyChanged& op) {
    const std::string label = model_column_label(strings_, op.table, op.name);
    const std::string_view field = model_column_property_display_text(op.field);
    line("- Column \"{}\": {}: {}", label, field, text_or_none(strings_, op.old_value));
    line("+ Column \"{}\": {}: {}", label, field, text_or_none(strings_, op.new_value));
  }
  void operator()(const CalculatedColumnDefinitionChanged& op) {
    line("~ Calculated column \"{}\": definition changed ({})", model_column_label(strings_, op.table, op.name),
         dax_change_kind_display_text(op.change_kind));
  }
  void operator()(const RelationshipAdded& op) {
    line("+ Relationship {}: ADDED", relationship_label(strings_, op.from_table, op.from_column, op.to_table, op.to_column));
  }
  void operator()(const RelationshipRemoved& op) {
    line("- Relationship {}: REMOVED",
         relationship_label(strings_, op.from_table, op.from_column, op.to_table, op.to_column));
  }
  void operator()(const RelationshipPropertyChanged& op) {
    const std::string label = relationship_label(strings_, op.from_table, op.from_column, op.to_table, op.to_column);
    const std::string_view field = relationship_property_display_text(op.field);
    line("- Relationship {}: {}: {}", label, field, text_or_none(strings_, op.old_value));
    line("+ Relationship {}: {}: {}", label, field, text_or_none(strings_, op.new_value));
  }
  void operator()(const MeasureAdded& op) { line("+ Measure \"{}\": ADDED", text(op.name)); }
  void operator()(const MeasureRemoved& op) { line("- Measure \"{}\": REMOVED", text(op.name)); }
  void operator()(const MeasureDefinitionChanged& op) {
    line("~ Measure \"{}\": definition changed ({})", text(op.name), dax_change_kind_display_text(op.change_kind));
  }
  void operator()(const ModelObjectPropertyChanged& op) {
    const std::string label = model_object_label(strings_, op.object, op.table, op.name);
    const std::string_view field = model_object_property_display_text(op.field);
    line("- {}: {}: {}", label, field, text_or_none(strings_, op.old_value));
    line("+ {}: {}: {}", label, field, text_or_none(strings_, op.new_value));
  }

 private:
  template <class... Args>
  void line(fmt::format_string<Args...> format, Args&&... args) {
    // After a failed write nothing more is sent, so the second line of a pair can't follow a first
    // one that was lost, and the error kept is the first.
    if (error_) return;
    // The input's texts are escaped, so they cannot forge a line.
    const std::string text = escaped_line(fmt::format(format, std::forward<Args>(args)...));
    // Holds the error for result() instead of returning it, which lets the overloads call line()
    // several times without a check after each.
    if (auto written = out_.write_all(text); !written) error_ = written.error();
  }

  std::string_view text(StringId id) const { return text_or_unknown(strings_, id); }

  // Step differences take precedence: when there are any, the ast summary isn't written even if
  // present. With neither, no line is added.
  void semantic_detail_lines(const QuerySemanticDetail& detail) {
    if (!detail.step_diffs.empty()) {
      line("~   {}", step_counts_text(detail.step_diffs));
      const std::size_t shown = std::min(detail.step_diffs.size(), kStepLines);
      for (std::size_t index = 0; index < shown; ++index) line("~   {}", step_diff_text(detail.step_diffs[index], strings_));
      // Five differences give the counts line, three step lines and "... (2 more)"; exactly three
      // give no such last line.
      if (detail.step_diffs.size() > shown) line("~   ... ({} more)", detail.step_diffs.size() - shown);
      return;
    }
    if (!detail.ast_summary) return;
    const AstDiffSummary& ast = *detail.ast_summary;
    line("~   ast: moved={} inserted={} deleted={} updated={}", ast.moved, ast.inserted, ast.deleted, ast.updated);
  }

  // Held by reference, so the ByteWriter must outlive this object.
  ByteWriter& out_;
  StringTable strings_;
  std::optional<OutputError> error_;
};

// The heading is escaped as well, since it may hold a sheet name taken from the input.
std::expected<void, OutputError> write_hunk(ByteWriter& out, std::string_view heading,
                                            const std::vector<const DiffOp*>& ops, StringTable strings) {
  GL_TRY_WRITE(out.write_all(escaped_line(fmt::format("@@ {} @@", heading))));
  for (const DiffOp* op : ops) GL_TRY_WRITE(write_git_diff_op(out, strings, *op));
  return {};
}

}  // namespace

std::expected<void, OutputError> write_git_diff_op(ByteWriter& out, StringTable strings, const DiffOp& op) {
  LineWriter writer(out, strings);
  // The writer is passed as an lvalue, so the visit works on this object and not on a copy;
  // otherwise result() would miss the error.
  std::visit(writer, op);
  return writer.result();
}

std::expected<void, OutputError> write_git_diff(ByteWriter& out, const DiffReport& report, std::string_view old_path,
                                                std::string_view new_path) {
  // Each header line is escaped on its own and then joined, because escaping the joined text would
  // turn the line feeds between them into \n escapes. All three go out in one write.
  GL_TRY_WRITE(out.write_all(escaped_line(fmt::format("diff --git a/{} b/{}", old_path, new_path)) +
                             escaped_line(fmt::format("--- a/{}", old_path)) +
                             escaped_line(fmt::format("+++ b/{}", new_path))));
  // The headers are already written, so an empty report still names both files.
  if (report.ops.empty()) return out.write_all("@@ No differences @@\n");

  const OpGroups groups = group_ops(report);
  const StringTable strings = report.strings;
  // The hunks come in a fixed order: workbook, sheets, Power Query, model. An empty group gets no
  // heading.
  if (!groups.workbook.empty()) GL_TRY_WRITE(write_hunk(out, "Workbook", groups.workbook, strings));
  for (const auto& [sheet, ops] : groups.sheets) {
    GL_TRY_WRITE(write_hunk(out, fmt::format("Sheet \"{}\"", sheet), ops, strings));
  }
  if (!groups.power_query.empty()) GL_TRY_WRITE(write_hunk(out, "Power Query", groups.power_query, strings));
  if (!groups.model.empty()) GL_TRY_WRITE(write_hunk(out, "Model", groups.model, strings));
  return {};
}

}  // namespace gridlark
