#include "core/src/diff/diff_op.h"

#include "core/src/diff/op_kinds.h"

namespace gridlark {

std::string_view diff_op_kind_name(const DiffOp& op) { return op_kind(op).name; }

std::optional<StringId> grid_op_sheet(const DiffOp& op) {
  if (op_kind(op).section != OpSection::SheetGrid) return std::nullopt;
  return std::visit(
      [](const auto& record) -> std::optional<StringId> {
        if constexpr (requires { record.sheet; }) {
          return record.sheet;
        } else {
          return std::nullopt;
        }
      },
      op);
}

}  // namespace gridlark
