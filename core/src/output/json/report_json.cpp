/*
 * Writes a report as one object through the caller's `PrettyWriter`, which also keeps any writer
 * error. An operation takes the same path alone as inside a report.
 */
#include "core/src/output/json/report_json.h"

#include "core/src/output/json/internal/op_fields.h"

namespace gridlark {

void serialize_report(const DiffReport& report, PrettyWriter& w) {
  w.open_object();
  w.write_string_field("version", report.version);
  w.write_string_list_field("strings", report.strings);
  w.key("ops");
  w.open_array();
  for (const DiffOp& op : report.ops) {
    // Must precede each operation, which writes no separator of its own.
    w.element();
    serialize_op(op, w);
  }
  w.close_array();
  w.write_bool_field("complete", report.complete);
  if (!report.warnings.empty()) w.write_string_list_field("warnings", report.warnings);
  w.close_object();
}

void serialize_op(const DiffOp& op, PrettyWriter& w) { detail::op_object(w, op); }

void serialize_cell_value(const std::optional<CellValue>& value, PrettyWriter& w) {
  detail::cell_value(w, value);
}

}  // namespace gridlark
