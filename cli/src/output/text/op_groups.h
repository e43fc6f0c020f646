// The sections both human-readable reports share: workbook objects (VBA
// modules, defined names), one section per sheet (grid and chart
// operations, sheets in byte order of their names), Power Query, and the
// model. The groups point into the report; they must not outlive it.
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "core/src/diff/diff_op.h"
#include "core/src/diff/diff_report.h"

namespace gridlark {

struct OpGroups {
  std::vector<const DiffOp*> workbook;
  // Keyed by the sheet's text ("<unknown>" for an id outside the table);
  // std::string_view orders byte by byte, so "B" < "a" < "b" and
  // "Sheet10" < "Sheet2". Each list keeps report order.
  std::map<std::string_view, std::vector<const DiffOp*>> sheets;
  std::vector<const DiffOp*> power_query;
  std::vector<const DiffOp*> model;
};

[[nodiscard]] OpGroups group_ops(const DiffReport& report);

}  // namespace gridlark
