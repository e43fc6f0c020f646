// `gridlark diff --git-diff`: the report as a unified-diff-style text that
// Git can show for two binary workbooks. A "diff --git" header with the
// paths as typed, one "@@ ... @@" hunk per section of the text report (same
// grouping and order), one line per change: "+" only on the new side, "-"
// only on the old side (first, where a change has both), "~" changed in place.
// No summary, no detail levels.
#pragma once

#include <expected>
#include <string_view>

#include "cli/src/output/text/report_texts.h"
#include "core/src/diff/diff_report.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark {

// Returns the first write error of `out` unchanged; nothing is written after
// it. Does not flush `out`.
[[nodiscard]] std::expected<void, OutputError> write_git_diff(ByteWriter& out, const DiffReport& report,
                                                              std::string_view old_path, std::string_view new_path);

// The lines of one operation, each ending in "\n". Example: a CellEdited at
// B2 from 5 to 6 writes "- Cell B2: 5\n+ Cell B2: 6\n".
[[nodiscard]] std::expected<void, OutputError> write_git_diff_op(ByteWriter& out, StringTable strings,
                                                                 const DiffOp& op);

}  // namespace gridlark
