/*
 * Assembles the payload from a finished report and the two packages, and writes it as JSON. The
 * touched sheets and the per-sheet operation groups are derived from the report first; they decide
 * which sheets and cells are previewed, and the snapshots in turn feed the alignments and
 * rectangles. Workbook diffs take this whole path, while a package diff fills in the report alone.
 */
#include "ui_payload/src/lib/ui_payload.h"

#include "core/src/engine/diff_entry.h"
#include "core/src/engine/package_diff/package_diff.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/output/json/report_json.h"
#include "ui_payload/src/snapshot/sheet_groups.h"

namespace gridlark {

UiPayload build_payload(DiffReport report, const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg) {
  const TouchedSheets touched = touched_sheet_set(report.ops);
  const SheetOpGroups groups = sheet_op_groups(report);
  const PreviewOptions options;
  // Passed by reference through both sides, so cells previewed for the old workbook leave fewer
  // for the new one.
  std::uint64_t budget = kSnapshotBudget;
  UiPayload payload;
  with_thread_string_pool([&](StringPool& pool) {
    payload.sheets.old_sheets.sheets =
        build_sheet_snapshots(old_pkg.workbook.sheets, touched, pool.texts(), groups, options, budget);
    payload.sheets.new_sheets.sheets =
        build_sheet_snapshots(new_pkg.workbook.sheets, touched, pool.texts(), groups, options, budget);
  });
  payload.alignments = build_sheet_alignments(report, payload.sheets.old_sheets.sheets, payload.sheets.new_sheets.sheets);
  payload.interest_rects =
      build_interest_rects(groups, payload.sheets.old_sheets.sheets, payload.sheets.new_sheets.sheets, options);
  // Moved last: the groups point into its operations.
  payload.report = std::move(report);
  return payload;
}

UiPayload build_payload_workbooks(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                                  const DiffConfig& config, ProgressCallback* progress) {
  // The argument is evaluated first, so the diff is done with the thread's pool before
  // build_payload borrows it again.
  return build_payload(workbook_report(old_pkg, new_pkg, config, progress), old_pkg, new_pkg);
}

UiPayload build_payload_pbix(const PbixPackage& old_pkg, const PbixPackage& new_pkg, const DiffConfig& config) {
  UiPayload payload;
  payload.report = package_report(old_pkg, new_pkg, config);
  return payload;
}

void write_payload(PrettyWriter& w, const UiPayload& payload) {
  w.open_object();
  w.key("report");
  serialize_report(payload.report, w);
  w.key("sheets");
  w.open_object();
  write_workbook_snapshot_field(w, "old", payload.sheets.old_sheets);
  write_workbook_snapshot_field(w, "new", payload.sheets.new_sheets);
  w.close_object();
  write_alignments_field(w, payload.alignments);
  if (!payload.interest_rects.empty()) write_interest_rects_field(w, payload.interest_rects);
  w.close_object();
}

std::expected<void, OutputError> serialize_payload(const UiPayload& payload, ByteWriter& out) {
  PrettyWriter w(out);
  write_payload(w, payload);
  // write_payload returns nothing, so a failed write shows up only in the result of finish.
  return w.finish();
}

}  // namespace gridlark
