/*
 * Turns diff operations into one-line texts. The position of a grid operation comes from one
 * visitor, which both forms of the summary share: the plain form puts it after the kind, and the
 * form with a string pool puts the sheet's name before it. The pool form also spells out sheet,
 * defined name, module and chart operations, whose names are ids that have to be looked up in the
 * pool. The list functions go through the operations in the order given and do not sort them.
 */
#include "core/src/testing/op_summary.h"

#include <fmt/format.h>

#include "core/src/model/common/overloaded.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark::testing {
namespace {

// The part after the kind of a grid operation, or "" for other operations.
std::string grid_position(const DiffOp& op) {
  // The typed lambdas win overload resolution over the generic one at the end, so an operation
  // with no lambda of its own still compiles and gives an empty position. Row and column indices
  // are printed as stored, while cells go through the A1 helpers.
  return std::visit(
      Overloaded{
          [](const RowAdded& o) { return fmt::format("{}", o.row_idx); },
          [](const RowRemoved& o) { return fmt::format("{}", o.row_idx); },
          [](const RowReplaced& o) { return fmt::format("{}", o.row_idx); },
          [](const ColumnAdded& o) { return fmt::format("{}", o.col_idx); },
          [](const ColumnRemoved& o) { return fmt::format("{}", o.col_idx); },
          [](const BlockMovedRows& o) {
            return fmt::format("{}+{}->{}", o.src_start_row, o.row_count, o.dst_start_row);
          },
          [](const BlockMovedColumns& o) {
            return fmt::format("{}+{}->{}", o.src_start_col, o.col_count, o.dst_start_col);
          },
          [](const BlockMovedRect& o) {
            // The size is rows first, then columns: 3 rows by 2 columns moved from B2 to E5 read
            // "B2+3x2->E5".
            return fmt::format("{}+{}x{}->{}", format_a1_address(o.src_start_row, o.src_start_col), o.src_row_count,
                               o.src_col_count, format_a1_address(o.dst_start_row, o.dst_start_col));
          },
          [](const RectReplaced& o) {
            return fmt::format("{}+{} x {}+{}", o.start_row, o.row_count, o.start_col, o.col_count);
          },
          [](const CellEdited& o) { return to_string(o.addr); },
          [](const auto&) { return std::string(); },
      },
      op);
}

// An empty detail gives the kind alone, with no space after it.
std::string joined(std::string_view kind, std::string_view detail) {
  return detail.empty() ? std::string(kind) : fmt::format("{} {}", kind, detail);
}

}  // namespace

std::string op_summary(const DiffOp& op) { return joined(diff_op_kind_name(op), grid_position(op)); }

// The ids in `op` are resolved in `pool`, so it must be the pool they were made in.
std::string op_summary(const DiffOp& op, const StringPool& pool) {
  auto text = [&](StringId id) { return std::string(pool.resolve(id)); };
  std::string kind(diff_op_kind_name(op));
  return std::visit(
      Overloaded{
          [&](const SheetAdded& o) { return kind + " " + text(o.sheet); },
          [&](const SheetRemoved& o) { return kind + " " + text(o.sheet); },
          [&](const SheetRenamed& o) { return kind + " " + text(o.from) + "->" + text(o.to); },
          [&](const NamedRangeChanged& o) {
            return kind + " " + text(o.name) + " " + text(o.old_ref) + " -> " + text(o.new_ref);
          },
          [&](const NamedRangeAdded& o) { return kind + " " + text(o.name); },
          [&](const NamedRangeRemoved& o) { return kind + " " + text(o.name); },
          [&](const VbaModuleAdded& o) { return kind + " " + text(o.name); },
          [&](const VbaModuleRemoved& o) { return kind + " " + text(o.name); },
          [&](const VbaModuleChanged& o) { return kind + " " + text(o.name); },
          [&](const ChartAdded& o) { return kind + " " + text(o.sheet) + "/" + text(o.name); },
          [&](const ChartRemoved& o) { return kind + " " + text(o.sheet) + "/" + text(o.name); },
          [&](const ChartChanged& o) { return kind + " " + text(o.sheet) + "/" + text(o.name); },
          [&](const auto&) {
            // Grid operations end up here, as does any kind not named above. Without a sheet the
            // kind stands alone; with a sheet but no position the text is the kind and the sheet,
            // with no "!".
            std::optional<StringId> sheet = grid_op_sheet(op);
            if (!sheet) return kind;
            std::string position = grid_position(op);
            return joined(kind, position.empty() ? text(*sheet) : text(*sheet) + "!" + position);
          },
      },
      op);
}

std::vector<std::string> op_summaries(std::span<const DiffOp> ops) {
  std::vector<std::string> out;
  out.reserve(ops.size());
  for (const DiffOp& op : ops) out.push_back(op_summary(op));
  return out;
}

std::vector<std::string> op_summaries(std::span<const DiffOp> ops, const StringPool& pool) {
  std::vector<std::string> out;
  out.reserve(ops.size());
  for (const DiffOp& op : ops) out.push_back(op_summary(op, pool));
  return out;
}

// Repeated kinds stay repeated, so the result has one entry per operation.
std::vector<std::string> op_kinds(std::span<const DiffOp> ops) {
  std::vector<std::string> out;
  out.reserve(ops.size());
  for (const DiffOp& op : ops) out.emplace_back(diff_op_kind_name(op));
  return out;
}

}  // namespace gridlark::testing
