// The lines of one operation in the text report, without line ends and
// without the two spaces of the section they are written in.
#pragma once

#include <string>
#include <vector>

#include "cli/src/output/text/detail_level.h"
#include "cli/src/output/text/report_texts.h"
#include "core/src/diff/diff_op.h"

namespace gridlark {

// Example: a CellEdited at B2 from 5 to 6 gives {"Cell B2: 5 → 6"}; at
// verbose detail a formula on either side adds "  old formula: =..." /
// "  new formula: =..." lines.
[[nodiscard]] std::vector<std::string> format_op_text_lines(StringTable strings, const DiffOp& op,
                                                            DetailLevel detail);

}  // namespace gridlark
