// Short texts for diff operations, so that a test's expected output reads as
// a list: one helper for every test that checks which operations came out.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/src/diff/diff_op.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark::testing {

// "RowAdded 3", "CellEdited B4", "BlockMovedRows 10+5->40",
// "RectReplaced 20+5 x 0+100": grid operations by position alone, every other
// operation by its kind; for tests of one sheet, whose name says nothing.
std::string op_summary(const DiffOp& op);

// The same with the texts a workbook-level test checks: the sheet of a grid
// operation ("CellEdited Facts!A1", "RowAdded Facts!3"), sheet names
// ("SheetAdded Data", "SheetRenamed Data->Facts"), defined names
// ("NamedRangeChanged TOTAL =A1 -> =A2"), charts ("ChartAdded Data/Sales")
// and modules ("VbaModuleChanged Module1").
std::string op_summary(const DiffOp& op, const StringPool& pool);

std::vector<std::string> op_summaries(std::span<const DiffOp> ops);
std::vector<std::string> op_summaries(std::span<const DiffOp> ops, const StringPool& pool);

// "CellEdited", "NamedRangeAdded", ...: the kinds alone.
std::vector<std::string> op_kinds(std::span<const DiffOp> ops);

}  // namespace gridlark::testing
