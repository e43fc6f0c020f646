// The default output of `gridlark diff`: a header with both file names,
// every operation under its section (workbook, each sheet, Power Query,
// model), then a summary block of counts and the completeness status. The
// warnings are not part of it; the caller prints them on standard error.
#pragma once

#include <expected>
#include <string_view>

#include "cli/src/output/text/detail_level.h"
#include "core/src/diff/diff_report.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark {

// Writes the report to `out`; at `DetailLevel::Summary` only the summary
// block. `old_path` and `new_path` are the inputs as typed; the header shows
// their file names. Returns the first write error of `out` unchanged and
// writes nothing after it. Does not flush `out`.
[[nodiscard]] std::expected<void, OutputError> write_text_report(ByteWriter& out, const DiffReport& report,
                                                                 std::string_view old_path,
                                                                 std::string_view new_path, DetailLevel detail);

// "---", "Summary:", the total, the non-zero category counts and the status
// line. Returns the first write error of `out`.
[[nodiscard]] std::expected<void, OutputError> write_text_summary(ByteWriter& out, const DiffReport& report);

// The header label of a path: the text after its last "/" or "\" (trailing
// separators ignored), or the whole path when it ends in "." or "..", or is
// only a root or a drive.
[[nodiscard]] std::string_view path_label(std::string_view path);

}  // namespace gridlark
