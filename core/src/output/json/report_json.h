// The indented JSON of a whole report and of the pieces other documents
// embed: operations (the same keys, order and omission rules as the compact
// form) and cell values.
#pragma once

#include <optional>

#include "core/src/diff/diff_op.h"
#include "core/src/diff/diff_report.h"
#include "core/src/model/common/u128.h"
#include "core/src/output/json/pretty_json.h"

namespace gridlark {

// "version", "strings", "ops", "complete", then "warnings" only when there
// are any. No trailing newline: the caller writes one, then finishes `w`.
// Nothing in a report can fail to serialise; writer errors surface through
// `w.finish()`.
void serialize_report(const DiffReport& report, PrettyWriter& w);

void serialize_op(const DiffOp& op, PrettyWriter& w);
// null when absent; a non-finite number is written as {"Number": null}.
void serialize_cell_value(const std::optional<CellValue>& value, PrettyWriter& w);

}  // namespace gridlark
