/*
 * Runs a diff of two opened inputs into a caller's sink, and wraps such runs as in-memory reports.
 * A run borrows the thread's pool, computes the operations that may intern new texts, and then
 * begins the sink with the pool's texts, so the order of these steps is fixed. Operations pass
 * through `emit_all`, which shares one limits controller per run through the emit context.
 * Warnings are gathered in a summary whose `complete` flag depends on where each warning came
 * from. The report functions run the same code into a `VecSink` and differ in how they treat an
 * error.
 */
#include "core/src/engine/diff_entry.h"

#include <string>
#include <utility>
#include <vector>

#include "core/src/engine/binding_warnings.h"
#include "core/src/engine/emit.h"
#include "core/src/engine/keyed_sheet_diff.h"
#include "core/src/engine/keyed_sheet_pair.h"
#include "core/src/engine/m_diff/query_set_diff.h"
#include "core/src/engine/object_diff.h"
#include "core/src/engine/package_diff/package_diff.h"
#include "core/src/engine/workbook_diff.h"
#include "core/src/formula/formula/formula_cache.h"

namespace gridlark {
namespace {

const DataMashup* mashup_of(const WorkbookPackage& pkg) {
  // Null when the workbook has no mashup; otherwise a view into the package, which must outlive
  // it.
  return pkg.data_mashup ? &*pkg.data_mashup : nullptr;
}

// Each of these warnings clears `complete`.
void add_warnings(DiffSummary& summary, std::vector<std::string> warnings) {
  for (std::string& warning : warnings) {
    summary.warnings.push_back(std::move(warning));
    // Set inside the loop, so an empty list leaves the flag as it was, and nothing here ever turns
    // it back to true.
    summary.complete = false;
  }
}

// Nothing reads the permissions, so bindings that cannot be checked leave
// nothing out of the result: their warnings are recorded and shown, and
// `complete` stays as the other warnings left it.
void add_binding_warnings(DiffSummary& summary, const std::optional<DataMashup>& old_mashup,
                          const std::optional<DataMashup>& new_mashup) {
  for (std::string& warning : permission_binding_warnings(old_mashup, new_mashup)) {
    summary.warnings.push_back(std::move(warning));
  }
}

// What a workbook diff adds after its sheet part, each DataMashup's queries
// collected once for both halves.
struct ObjectAndQueryParts {
  // The chart and VBA module operations, then the query operations:
  // computed before the sink begins, so that its string table holds their
  // texts, and emitted after the sheet part and the defined names (which
  // follow what the sheet part found and name only texts read).
  std::vector<DiffOp> ops;
  // What the readers had to decide about either input, unreadable VBA
  // modules, then queries whose section did not split.
  std::vector<std::string> warnings;
  // The readers' notes of either input, which leave nothing out.
  std::vector<std::string> notes;
};

// Has to run before the sink begins, because the chart, module and query diffs take the pool to
// intern into. The defined names are left out: they depend on the renames and axis changes that
// the sheet part finds later.
ObjectAndQueryParts object_and_query_parts(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                                           StringPool& pool, const DiffConfig& config) {
  ObjectAndQueryParts parts;
  parts.ops = diff_charts(old_pkg.workbook, new_pkg.workbook, pool);
  for (DiffOp& op : diff_vba_modules(old_pkg.vba_modules, new_pkg.vba_modules, pool)) parts.ops.push_back(std::move(op));
  QueryComparison queries = diff_m_queries(mashup_of(old_pkg), mashup_of(new_pkg), pool, config);
  for (DiffOp& op : queries.ops) parts.ops.push_back(std::move(op));
  parts.warnings = old_pkg.workbook.read_warnings;
  parts.warnings.insert(parts.warnings.end(), new_pkg.workbook.read_warnings.begin(),
                        new_pkg.workbook.read_warnings.end());
  for (std::string& warning : unreadable_vba_warnings(old_pkg.vba_modules, new_pkg.vba_modules, pool)) {
    parts.warnings.push_back(std::move(warning));
  }
  for (std::string& warning : queries.warnings) parts.warnings.push_back(std::move(warning));
  // Notes are kept apart from warnings so that the caller can show them without clearing
  // `complete`.
  parts.notes = old_pkg.workbook.read_notes;
  parts.notes.insert(parts.notes.end(), new_pkg.workbook.read_notes.begin(), new_pkg.workbook.read_notes.end());
  return parts;
}

// Stops at the first sink error. A limit is no error: `emit_op` then succeeds without emitting, so
// the rest of the list is walked through and dropped.
std::expected<void, DiffError> emit_all(EmitContext& ctx, std::vector<DiffOp> ops) {
  for (DiffOp& op : ops) {
    if (auto emitted = emit_op(ctx, std::move(op)); !emitted) return emitted;
  }
  return {};
}

// Empties the sink into the report, so it is called once, after the run has succeeded.
DiffReport report_of(VecSink& sink, DiffSummary summary) {
  DiffReport report;
  report.strings = sink.take_strings();
  report.ops = sink.take_ops();
  report.warnings = std::move(summary.warnings);
  report.complete = summary.complete;
  return report;
}

}  // namespace

std::expected<DiffSummary, DiffError> diff_workbooks(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                                                     const DiffRun& run) {
  // Held until the function returns. A caller that needs the pool for the result, as
  // `workbook_report` does for an error text, can borrow it only afterwards.
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  ObjectAndQueryParts held = object_and_query_parts(old_pkg, new_pkg, pool, run.config);
  std::optional<KeyedSheetPair> keyed_pair;
  // The sheet is looked up before the sink begins, so a wrong sheet name fails without anything
  // having reached the sink.
  if (run.keyed != nullptr) {
    auto found = find_sheet_pair(old_pkg.workbook, new_pkg.workbook, run.keyed->sheet_name, pool);
    if (!found) return std::unexpected(std::move(found.error()));
    keyed_pair = std::move(*found);
  }
  if (auto begun = run.sink.begin(pool.texts()); !begun) return std::unexpected(std::move(begun.error()));

  DiffSummary summary;
  RunLimits controller = new_run_limits(run.config, run.progress);
  FormulaCache formula_cache;
  // The context writes straight into the summary's operation count and warning list, so the
  // summary must stay in place, and its list must not be moved, until the last operation is
  // emitted.
  EmitContext ctx =
      diff_call_context(pool, run.config, &formula_cache, run.sink, summary.op_count, summary.warnings, controller);
  // Defined names follow what the sheets did; with none on either side the
  // sheets' changes need not be kept for them.
  const bool names_follow_sheets = !old_pkg.workbook.named_ranges.empty() || !new_pkg.workbook.named_ranges.empty();
  // Stays empty in database mode and when neither workbook has names; `diff_named_ranges` then
  // sees no renames and no axis changes.
  SheetChanges sheet_changes;
  if (keyed_pair) {
    // If the limit is already met, the keyed diff is skipped, but the names and held operations
    // still go to `emit_all`, where the same controller applies.
    if (!controller.check_timeout(summary.warnings)) {
      ctx.sheet = keyed_pair->sheet;
      if (auto diffed = diff_keyed_sheet(ctx, *keyed_pair->old_sheet, *keyed_pair->new_sheet,
                                         run.keyed->key_columns);
          !diffed) {
        return std::unexpected(std::move(diffed.error()));
      }
    }
  } else if (auto diffed = diff_sheets(old_pkg.workbook.sheets, new_pkg.workbook.sheets, ctx,
                                       names_follow_sheets ? &sheet_changes : nullptr);
             !diffed) {
    return std::unexpected(std::move(diffed.error()));
  }
  std::vector<DiffOp> names =
      diff_named_ranges(old_pkg.workbook, new_pkg.workbook, pool, sheet_changes.renames, sheet_changes.axes);
  if (auto emitted = emit_all(ctx, std::move(names)); !emitted) return std::unexpected(std::move(emitted.error()));
  if (auto emitted = emit_all(ctx, std::move(held.ops)); !emitted) return std::unexpected(std::move(emitted.error()));
  // At this point the list holds just what the run itself recorded, such as a limit met. The order
  // below matters: held warnings clear the flag, then notes and binding warnings are appended
  // without touching it. One note and no warnings gives a complete result with one text listed.
  summary.complete = summary.warnings.empty();
  add_warnings(summary, std::move(held.warnings));
  for (std::string& note : held.notes) summary.warnings.push_back(std::move(note));
  add_binding_warnings(summary, old_pkg.data_mashup, new_pkg.data_mashup);
  return summary;
}

std::expected<DiffSummary, DiffError> diff_packages(const PbixPackage& old_pkg, const PbixPackage& new_pkg,
                                                    const DiffRun& run) {
  // Progress 0 is reported before any work; the matching 1 comes just before the successful
  // return, so a run ended by a sink error never reports it.
  if (run.progress != nullptr) run.progress->on_progress("m_diff", 0.0F);
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  PackageDiffParts parts = diff_package_parts(old_pkg, new_pkg, pool, run.config);
  if (auto begun = run.sink.begin(pool.texts()); !begun) return std::unexpected(std::move(begun.error()));
  DiffSummary summary;
  summary.warnings = std::move(parts.warnings);
  summary.complete = parts.complete;
  // Limit warnings get a list of their own because `complete` comes from the parts here, not from
  // an empty list. `add_warnings` then clears the flag for each of them; written directly into the
  // summary they would leave it unchanged.
  std::vector<std::string> limit_warnings;
  RunLimits controller = new_run_limits(run.config, nullptr);
  // No formula cache is passed: the operations are already computed, and the context serves only
  // to send them through the gate.
  EmitContext ctx = diff_call_context(pool, run.config, nullptr, run.sink, summary.op_count, limit_warnings, controller);
  if (auto emitted = emit_all(ctx, std::move(parts.ops)); !emitted) return std::unexpected(std::move(emitted.error()));
  add_warnings(summary, std::move(limit_warnings));
  add_binding_warnings(summary, old_pkg.data_mashup, new_pkg.data_mashup);
  if (run.progress != nullptr) run.progress->on_progress("m_diff", 1.0F);
  return summary;
}

// On an error the sink is dropped with whatever operations it had taken, and a fresh report is
// built from the error alone.
DiffReport workbook_report(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, const DiffConfig& config,
                           ProgressCallback* progress, PoolTexts strings) {
  VecSink sink(strings);
  std::expected<DiffSummary, DiffError> summary = diff_workbooks(old_pkg, new_pkg, DiffRun{config, sink, progress});
  if (summary) return report_of(sink, std::move(*summary));
  // The error needs the pool to turn into text. Borrowing again works because the borrow inside
  // `diff_workbooks` ended when it returned.
  return with_thread_string_pool([&](StringPool& pool) {
    DiffReport failed;
    failed.strings = TextTable(pool.texts(), strings);
    failed.complete = false;
    failed.warnings.push_back(summary.error().message(pool));
    return failed;
  });
}

// Unlike `workbook_report`, passes an error on, so the caller can tell a missing sheet or a bad
// key from an incomplete diff.
std::expected<DiffReport, DiffError> keyed_report(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                                                  const KeyedSheet& keyed, const DiffConfig& config,
                                                  PoolTexts strings) {
  VecSink sink(strings);
  std::expected<DiffSummary, DiffError> summary =
      diff_workbooks(old_pkg, new_pkg, DiffRun{config, sink, nullptr, &keyed});
  if (!summary) return std::unexpected(std::move(summary.error()));
  return report_of(sink, std::move(*summary));
}

DiffReport package_report(const PbixPackage& old_pkg, const PbixPackage& new_pkg, const DiffConfig& config,
                          PoolTexts strings) {
  VecSink sink(strings);
  std::expected<DiffSummary, DiffError> summary = diff_packages(old_pkg, new_pkg, DiffRun{config, sink});
  // A `VecSink` never fails, and nothing else can.
  GL_CHECK(summary.has_value(), "a package report failed");
  return report_of(sink, std::move(*summary));
}

}  // namespace gridlark
