#include "core/src/engine/diff_entry.h"

#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/engine/binding_warnings.h"
#include "core/src/engine/object_diff.h"
#include "core/src/engine/workbook_diff.h"
#include "core/src/package/package_diff.h"
#include "core/src/m_diff/query_set_diff.h"

namespace gridlark {
namespace {

std::vector<std::string> copy_texts(const StringPool& pool) {
  const auto texts = pool.texts();
  return std::vector<std::string>(texts.begin(), texts.end());
}

// A report and a summary keep the same rule: a warning clears `complete`.
template <class Result>
void add_warnings(Result& result, std::vector<std::string> warnings) {
  for (std::string& warning : warnings) {
    result.warnings.push_back(std::move(warning));
    result.complete = false;
  }
}

// Nothing reads the permissions, so bindings that cannot be checked leave
// nothing out of the result: their warnings are recorded and shown, and
// `complete` stays as the other warnings left it.
template <class Result>
void add_binding_warnings(Result& result, std::vector<std::string> warnings) {
  for (std::string& warning : warnings) result.warnings.push_back(std::move(warning));
}

void append_ops(std::vector<DiffOp>& to, std::vector<DiffOp> ops) {
  to.insert(to.end(), std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
}

const DataMashup* mashup_of(const WorkbookPackage& pkg) {
  return pkg.data_mashup ? &*pkg.data_mashup : nullptr;
}

// Query operations follow the object operations; the queries that could not
// be compared are warned about before the binding warnings.
QueryComparison query_ops(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, StringPool& pool,
                          const DiffConfig& config) {
  return diff_m_queries(mashup_of(old_pkg), mashup_of(new_pkg), pool, config);
}

// What the readers had to decide about either input comes first.
std::vector<std::string> read_warnings(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg) {
  std::vector<std::string> warnings = old_pkg.workbook.read_warnings;
  warnings.insert(warnings.end(), new_pkg.workbook.read_warnings.begin(), new_pkg.workbook.read_warnings.end());
  return warnings;
}

DiffReport report_diff(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                       StringPool& pool, const DiffConfig& config, ProgressCallback* progress) {
  DiffReport report =
      diff_workbooks_to_report(old_pkg.workbook, new_pkg.workbook, pool, config, progress);
  append_ops(report.ops, diff_workbook_objects(old_pkg, new_pkg, pool));
  QueryComparison queries = query_ops(old_pkg, new_pkg, pool, config);
  append_ops(report.ops, std::move(queries.ops));
  report.strings = copy_texts(pool);
  add_warnings(report, read_warnings(old_pkg, new_pkg));
  add_warnings(report, unreadable_vba_warnings(old_pkg.vba_modules, new_pkg.vba_modules, pool));
  add_warnings(report, std::move(queries.warnings));
  add_binding_warnings_to_report(report, old_pkg.data_mashup, new_pkg.data_mashup);
  return report;
}

std::expected<DiffSummary, DiffError> summary_diff(const WorkbookPackage& old_pkg,
                                                   const WorkbookPackage& new_pkg,
                                                   const DiffConfig& config, DiffSink& sink,
                                                   ProgressCallback* progress) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  // Held until the sheet part is done; computed first so that the sink's
  // string table already holds their texts.
  std::vector<DiffOp> held = diff_workbook_objects(old_pkg, new_pkg, pool);
  QueryComparison queries = query_ops(old_pkg, new_pkg, pool, config);
  append_ops(held, std::move(queries.ops));
  std::expected<DiffSummary, DiffError> summary = diff_workbooks_streaming(
      old_pkg.workbook.sheets, new_pkg.workbook.sheets, pool, config, sink, progress);
  if (!summary) return summary;
  for (DiffOp& op : held) {
    if (auto emitted = sink.emit(std::move(op)); !emitted) return std::unexpected(emitted.error());
    if (summary->op_count != std::numeric_limits<std::uint64_t>::max()) ++summary->op_count;
  }
  add_warnings(*summary, read_warnings(old_pkg, new_pkg));
  add_warnings(*summary, unreadable_vba_warnings(old_pkg.vba_modules, new_pkg.vba_modules, pool));
  add_warnings(*summary, std::move(queries.warnings));
  append_binding_warnings(*summary, old_pkg.data_mashup, new_pkg.data_mashup);
  return summary;
}

}  // namespace

std::expected<DiffReport, DiffError> collect_workbook_diff(const Workbook& old_wb,
                                                           const Workbook& new_wb,
                                                           const StringPool& pool,
                                                           const DiffConfig& config,
                                                           ProgressCallback* progress) {
  VecSink sink;
  std::expected<DiffSummary, DiffError> summary =
      diff_workbooks_streaming(old_wb.sheets, new_wb.sheets, pool, config, sink, progress);
  if (!summary) return std::unexpected(std::move(summary.error()));
  DiffReport report;
  report.strings = copy_texts(pool);
  report.ops = sink.take_ops();
  report.complete = summary->complete;
  report.warnings = std::move(summary->warnings);
  return report;
}

DiffReport diff_workbooks_to_report(const Workbook& old_wb, const Workbook& new_wb,
                                    const StringPool& pool, const DiffConfig& config,
                                    ProgressCallback* progress) {
  std::expected<DiffReport, DiffError> report =
      collect_workbook_diff(old_wb, new_wb, pool, config, progress);
  if (report) return std::move(*report);
  DiffReport failed;
  failed.strings = copy_texts(pool);
  failed.complete = false;
  failed.warnings.push_back(report.error().message(pool));
  return failed;
}

DiffReport diff_workbooks(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                          StringPool& pool, const DiffConfig& config) {
  return report_diff(old_pkg, new_pkg, pool, config, nullptr);
}

DiffReport diff_workbooks_with_progress(const WorkbookPackage& old_pkg,
                                        const WorkbookPackage& new_pkg, StringPool& pool,
                                        const DiffConfig& config, ProgressCallback& progress) {
  return report_diff(old_pkg, new_pkg, pool, config, &progress);
}

std::expected<DiffSummary, DiffError> diff_workbooks_summary(const WorkbookPackage& old_pkg,
                                                             const WorkbookPackage& new_pkg,
                                                             const DiffConfig& config,
                                                             DiffSink& sink) {
  return summary_diff(old_pkg, new_pkg, config, sink, nullptr);
}

std::expected<DiffSummary, DiffError> diff_workbooks_summary_with_progress(
    const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, const DiffConfig& config,
    DiffSink& sink, ProgressCallback& progress) {
  return summary_diff(old_pkg, new_pkg, config, sink, &progress);
}

std::expected<DiffSummary, DiffError> diff_package_streaming(const PbixPackage& old_pkg, const PbixPackage& new_pkg,
                                                            const DiffConfig& config, DiffSink& sink) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  PackageDiffParts parts = diff_package_parts(old_pkg, new_pkg, pool, config);
  if (auto begun = sink.begin(pool.texts()); !begun) return std::unexpected(begun.error());
  DiffSummary summary;
  for (DiffOp& op : parts.ops) {
    if (auto emitted = sink.emit(std::move(op)); !emitted) {
      (void)sink.finish();  // the emit error is the one to report
      return std::unexpected(emitted.error());
    }
    if (summary.op_count != std::numeric_limits<std::uint64_t>::max()) ++summary.op_count;
  }
  if (auto finished = sink.finish(); !finished) return std::unexpected(finished.error());
  summary.warnings = std::move(parts.warnings);
  summary.complete = parts.complete;
  append_binding_warnings(summary, old_pkg.data_mashup, new_pkg.data_mashup);
  return summary;
}

void add_binding_warnings_to_report(DiffReport& report,
                                    const std::optional<DataMashup>& old_mashup,
                                    const std::optional<DataMashup>& new_mashup) {
  add_binding_warnings(report, permission_binding_warnings(old_mashup, new_mashup));
}

void append_binding_warnings(DiffSummary& summary, const std::optional<DataMashup>& old_mashup,
                             const std::optional<DataMashup>& new_mashup) {
  add_binding_warnings(summary, permission_binding_warnings(old_mashup, new_mashup));
}

}  // namespace gridlark
