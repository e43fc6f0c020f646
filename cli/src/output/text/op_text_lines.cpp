/*
 * Turns one diff operation into the lines of the text report. format_op_text_lines visits the
 * operation with a LineBuilder, whose overload for that record appends an unindented main line
 * and, for some records, further lines indented by two spaces; take then hands the lines over. The
 * overloads must accept every alternative of DiffOp, or std::visit does not compile. Only Verbose
 * changes the output here: Summary gives the same lines as Normal, so leaving operations out is up
 * to the caller.
 */
#include "cli/src/output/text/op_text_lines.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include <fmt/format.h>

namespace gridlark {
namespace {

// How many step differences and syntax-tree move hints a changed query
// lists; the rest is counted in one line (steps) or left out (hints).
constexpr std::size_t kStepLinesNormal = 5;
constexpr std::size_t kStepLinesVerbose = 50;
constexpr std::size_t kMoveHintLines = 8;

// Rows are shown 1-based; 64-bit so that the last row index does not wrap.
std::uint64_t one_based(std::uint32_t index) { return std::uint64_t{index} + 1; }
// The one-based number of the last row of a block, which is why no 1 is added: start 1 with count
// 3 covers indexes 1 to 3, shown as rows 2-4, and 1 + 3 is 4. Widened before the addition so that
// the sum cannot wrap.
std::uint64_t end_of(std::uint32_t start, std::uint32_t count) { return std::uint64_t{start} + count; }

class LineBuilder {
 public:
  LineBuilder(StringTable strings, DetailLevel detail) : strings_(strings), verbose_(detail == DetailLevel::Verbose) {}

  // Moves the lines out, so it is meant to be called once, after the visit.
  std::vector<std::string> take() { return std::move(lines_); }

  void operator()(const SheetAdded& op) { add("Sheet \"{}\": ADDED", text(op.sheet)); }
  void operator()(const SheetRemoved& op) { add("Sheet \"{}\": REMOVED", text(op.sheet)); }
  void operator()(const SheetRenamed& op) { add("Sheet renamed: \"{}\" -> \"{}\"", text(op.from), text(op.to)); }
  void operator()(const RowAdded& op) { add("Row {}: ADDED", one_based(op.row_idx)); }
  void operator()(const RowRemoved& op) { add("Row {}: REMOVED", one_based(op.row_idx)); }
  void operator()(const DuplicateKeyCluster& op) {
    const std::string key = key_values_text(op.key, strings_);
    // Both forms share the same labels, but verbose puts the row lists where the normal form has
    // only their sizes.
    if (verbose_) {
      add("Duplicate key cluster: key=[{}] left_rows={} right_rows={}", key, format_row_list(op.left_rows),
          format_row_list(op.right_rows));
    } else {
      add("Duplicate key cluster: key=[{}] left_rows={} right_rows={}", key, op.left_rows.size(),
          op.right_rows.size());
    }
  }
  void operator()(const RowReplaced& op) { add("Row {}: REPLACED", one_based(op.row_idx)); }
  void operator()(const ColumnAdded& op) { add("Column {}: ADDED", column_letter_text(op.col_idx)); }
  void operator()(const ColumnRemoved& op) { add("Column {}: REMOVED", column_letter_text(op.col_idx)); }
  void operator()(const BlockMovedRows& op) {
    add("Block moved: rows {}-{} → rows {}-{}", one_based(op.src_start_row), end_of(op.src_start_row, op.row_count),
        one_based(op.dst_start_row), end_of(op.dst_start_row, op.row_count));
    hash_line(op.block_hash);
  }
  // Unlike end_of for rows, the last column needs the - 1, because column_letter_text takes a
  // zero-based index: start 0 with count 2 ends at index 1, which gives A-B.
  void operator()(const BlockMovedColumns& op) {
    add("Block moved: columns {}-{} → columns {}-{}", column_letter_text(op.src_start_col),
        column_letter_text(op.src_start_col + op.col_count - 1), column_letter_text(op.dst_start_col),
        column_letter_text(op.dst_start_col + op.col_count - 1));
    hash_line(op.block_hash);
  }
  // A move keeps its shape, so the record has one pair of counts and the destination range reuses
  // it: 2 rows by 3 columns from B2 is B2:D3, and from F11 it is F11:H12.
  void operator()(const BlockMovedRect& op) {
    add("Block moved: {} → {}", format_range_a1(op.src_start_row, op.src_start_col, op.src_row_count, op.src_col_count),
        format_range_a1(op.dst_start_row, op.dst_start_col, op.src_row_count, op.src_col_count));
    hash_line(op.block_hash);
  }
  void operator()(const RectReplaced& op) {
    add("Rect replaced: {}", format_range_a1(op.start_row, op.start_col, op.row_count, op.col_count));
  }
  void operator()(const CellEdited& op) {
    // Both values go through one call, and the two texts it returns are also what decides below
    // whether the formulas are shown.
    const auto [from, to] = edited_value_texts(op.from.value, op.to.value, strings_);
    add("Cell {}: {} → {}", format_a1_address(op.addr.row, op.addr.col), from, to);
    // Values that print alike leave the formulas as the only thing the line can show changed.
    if (!verbose_ && from != to) return;
    // The optional is tested before it is read and the id before it indexes the table. A formula
    // whose id has no text is left out, not printed as <unknown>.
    if (op.from.formula && *op.from.formula < strings_.size()) add("  old formula: ={}", strings_[*op.from.formula]);
    if (op.to.formula && *op.to.formula < strings_.size()) add("  new formula: ={}", strings_[*op.to.formula]);
  }
  void operator()(const VbaModuleAdded& op) { add("VBA module \"{}\": ADDED", text(op.name)); }
  void operator()(const VbaModuleRemoved& op) { add("VBA module \"{}\": REMOVED", text(op.name)); }
  void operator()(const VbaModuleChanged& op) { add("VBA module \"{}\": CHANGED", text(op.name)); }
  void operator()(const NamedRangeAdded& op) { add("Named range \"{}\": ADDED", text(op.name)); }
  void operator()(const NamedRangeRemoved& op) { add("Named range \"{}\": REMOVED", text(op.name)); }
  void operator()(const NamedRangeChanged& op) {
    add("Named range \"{}\": CHANGED", text(op.name));
    if (verbose_) add("  refers_to: {} -> {}", text(op.old_ref), text(op.new_ref));
  }
  void operator()(const ChartAdded& op) { add("Chart \"{}\": ADDED", text(op.name)); }
  void operator()(const ChartRemoved& op) { add("Chart \"{}\": REMOVED", text(op.name)); }
  void operator()(const ChartChanged& op) { add("Chart \"{}\": CHANGED", text(op.name)); }
  void operator()(const QueryAdded& op) { add("Query \"{}\": ADDED", text(op.name)); }
  void operator()(const QueryRemoved& op) { add("Query \"{}\": REMOVED", text(op.name)); }
  void operator()(const QueryRenamed& op) { add("Query renamed: \"{}\" → \"{}\"", text(op.from), text(op.to)); }
  void operator()(const QueryDefinitionChanged& op) {
    add("Query \"{}\": definition changed ({})", text(op.name), query_change_kind_display_text(op.change_kind));
    if (op.semantic_detail) semantic_detail_lines(*op.semantic_detail);
  }
  void operator()(const QueryMetadataChanged& op) {
    // An absent value prints as kNoneText, while a present id goes through text() and so reads
    // <unknown> when the table lacks it.
    add("Query \"{}\": {} changed: {} → {}", text(op.name), query_metadata_field_display_text(op.field),
        op.old_value ? text(*op.old_value) : kNoneText, op.new_value ? text(*op.new_value) : kNoneText);
  }
  void operator()(const TableAdded& op) { add("Table \"{}\": ADDED", text(op.name)); }
  void operator()(const TableRemoved& op) { add("Table \"{}\": REMOVED", text(op.name)); }
  void operator()(const ModelColumnAdded& op) {
    add("Column \"{}\": ADDED", model_column_label(strings_, op.table, op.name));
    // The type gets a line of its own, and only in verbose; an absent type or an id outside the
    // table adds nothing.
    if (verbose_ && op.data_type && *op.data_type < strings_.size()) add("  type: {}", strings_[*op.data_type]);
  }
  void operator()(const ModelColumnRemoved& op) {
    add("Column \"{}\": REMOVED", model_column_label(strings_, op.table, op.name));
  }
  void operator()(const ModelColumnTypeChanged& op) {
    add("Column \"{}\": type changed: {} -> {}", model_column_label(strings_, op.table, op.name),
        text_or_none(strings_, op.old_type), text_or_none(strings_, op.new_type));
  }
  void operator()(const ModelColumnPropertyChanged& op) {
    add("Column \"{}\": {} changed: {} -> {}", model_column_label(strings_, op.table, op.name),
        model_column_property_display_text(op.field), text_or_none(strings_, op.old_value),
        text_or_none(strings_, op.new_value));
  }
  void operator()(const CalculatedColumnDefinitionChanged& op) {
    add("Calculated column \"{}\": definition changed ({})", model_column_label(strings_, op.table, op.name),
        dax_change_kind_display_text(op.change_kind));
  }
  void operator()(const RelationshipAdded& op) {
    add("Relationship {}: ADDED", relationship_label(strings_, op.from_table, op.from_column, op.to_table, op.to_column));
  }
  void operator()(const RelationshipRemoved& op) {
    add("Relationship {}: REMOVED",
        relationship_label(strings_, op.from_table, op.from_column, op.to_table, op.to_column));
  }
  void operator()(const RelationshipPropertyChanged& op) {
    add("Relationship {}: {} changed: {} -> {}",
        relationship_label(strings_, op.from_table, op.from_column, op.to_table, op.to_column),
        relationship_property_display_text(op.field), text_or_none(strings_, op.old_value),
        text_or_none(strings_, op.new_value));
  }
  void operator()(const MeasureAdded& op) { add("Measure \"{}\": ADDED", text(op.name)); }
  void operator()(const MeasureRemoved& op) { add("Measure \"{}\": REMOVED", text(op.name)); }
  void operator()(const MeasureDefinitionChanged& op) {
    add("Measure \"{}\": definition changed ({})", text(op.name), dax_change_kind_display_text(op.change_kind));
  }
  void operator()(const ModelObjectPropertyChanged& op) {
    // The format adds neither a kind word nor quotes, because one record type serves several kinds
    // of object and the label has to bring both.
    add("{}: {} changed: {} -> {}", model_object_label(strings_, op.object, op.table, op.name),
        model_object_property_display_text(op.field), text_or_none(strings_, op.old_value),
        text_or_none(strings_, op.new_value));
  }

 private:
  // fmt::format_string ties the format to the argument types, so a placeholder that does not fit
  // its argument is a compile error. The result is an owned string, so the finished lines no
  // longer depend on the string table.
  template <class... Args>
  void add(fmt::format_string<Args...> format, Args&&... args) {
    lines_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  std::string_view text(StringId id) const { return text_or_unknown(strings_, id); }

  void hash_line(const std::optional<std::uint64_t>& hash) {
    // Padded to 16 digits so that hashes line up: 0xabc prints as 0000000000000abc.
    if (verbose_ && hash) add("  (hash: {:016x})", *hash);
  }

  // Step differences win over the syntax-tree summary: when there are any, the function returns
  // before looking at the tree. With neither, the query keeps just its main line.
  void semantic_detail_lines(const QuerySemanticDetail& detail) {
    if (!detail.step_diffs.empty()) {
      // Counts all the differences, including those beyond the limit below.
      add("  {}", step_counts_text(detail.step_diffs));
      // With 7 differences, normal detail lists 5 and then "... (2 more)", while verbose lists all
      // 7 and needs no closing line.
      const std::size_t shown = std::min(detail.step_diffs.size(), verbose_ ? kStepLinesVerbose : kStepLinesNormal);
      for (std::size_t index = 0; index < shown; ++index) add("  {}", step_diff_text(detail.step_diffs[index], strings_));
      if (detail.step_diffs.size() > shown) add("  ... ({} more)", detail.step_diffs.size() - shown);
      return;
    }
    if (!detail.ast_summary) return;
    const AstDiffSummary& ast = *detail.ast_summary;
    add("  ast: mode={} moved={} inserted={} deleted={} updated={}", ast_diff_mode_display_text(ast.mode), ast.moved,
        ast.inserted, ast.deleted, ast.updated);
    // Normal detail ends with the counts; the hints behind them are for verbose only.
    if (!verbose_) return;
    const std::size_t hints = std::min(ast.move_hints.size(), kMoveHintLines);
    for (std::size_t index = 0; index < hints; ++index) {
      const AstMoveHint& hint = ast.move_hints[index];
      add("  ast_move: hash={} size={} from={} to={}", hint.subtree_hash, hint.subtree_size, hint.from_preorder,
          hint.to_preorder);
    }
  }

  StringTable strings_;
  bool verbose_;
  std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> format_op_text_lines(StringTable strings, const DiffOp& op, DetailLevel detail) {
  LineBuilder builder(strings, detail);
  // The builder is a named object because the visit fills its lines_, which have to be there for
  // take() afterwards; a temporary visitor would be gone by then.
  std::visit(builder, op);
  return builder.take();
}

}  // namespace gridlark
