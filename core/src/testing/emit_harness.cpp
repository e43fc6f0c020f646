#include "core/src/testing/emit_harness.h"

#include <fmt/format.h>

#include "core/src/common/overloaded.h"

namespace gridlark::testing {

std::string op_summary(const DiffOp& op) {
  return std::visit(
      Overloaded{
          [](const RowAdded& o) { return fmt::format("RowAdded {}", o.row_idx); },
          [](const RowRemoved& o) { return fmt::format("RowRemoved {}", o.row_idx); },
          [](const RowReplaced& o) { return fmt::format("RowReplaced {}", o.row_idx); },
          [](const ColumnAdded& o) { return fmt::format("ColumnAdded {}", o.col_idx); },
          [](const ColumnRemoved& o) { return fmt::format("ColumnRemoved {}", o.col_idx); },
          [](const BlockMovedRows& o) {
            return fmt::format("BlockMovedRows {}+{}->{}", o.src_start_row, o.row_count, o.dst_start_row);
          },
          [](const BlockMovedColumns& o) {
            return fmt::format("BlockMovedColumns {}+{}->{}", o.src_start_col, o.col_count, o.dst_start_col);
          },
          [](const RectReplaced& o) {
            return fmt::format("RectReplaced {}+{} x {}+{}", o.start_row, o.row_count, o.start_col, o.col_count);
          },
          [](const CellEdited& o) { return fmt::format("CellEdited {}", to_string(o.addr)); },
          [&](const auto&) { return std::string(diff_op_kind_name(op)); },
      },
      op);
}

std::vector<std::string> EmitHarness::summary() const {
  std::vector<std::string> out;
  for (const DiffOp& op : sink.ops()) out.push_back(op_summary(op));
  return out;
}

}  // namespace gridlark::testing
