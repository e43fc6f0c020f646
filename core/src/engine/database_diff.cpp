/*
 * Builds a report from the keyed diff of one named sheet and the object and query differences of
 * the two workbooks around it. The sheet pair is looked up first, its operations are collected in
 * memory, the object and query operations are appended, and the string table is copied last. Both
 * halves intern into the same pool, so that copy has to wait for them. An error in the sheet part
 * ends the call without a report, while a limit only leaves a warning and the later parts still
 * follow.
 */
#include "core/src/engine/database_diff.h"

#include <iterator>
#include <string>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/engine/diff_entry.h"
#include "core/src/engine/emit.h"
#include "core/src/engine/hardening.h"
#include "core/src/engine/keyed_sheet_diff.h"
#include "core/src/engine/object_diff.h"
#include "core/src/formula/formula_cache.h"
#include "core/src/m_diff/query_set_diff.h"
#include "core/src/package/sheet_pair.h"

namespace gridlark {
namespace {

// The pointer looks into the package, so it holds only as long as the package does; null stands
// for a workbook without a mashup.
const DataMashup* mashup_of(const WorkbookPackage& pkg) { return pkg.data_mashup ? &*pkg.data_mashup : nullptr; }

}  // namespace

ObjectAndQueryParts object_and_query_parts(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                                           StringPool& pool, const DiffConfig& config) {
  ObjectAndQueryParts parts;
  parts.ops = diff_workbook_objects(old_pkg, new_pkg, pool);
  QueryComparison queries = diff_m_queries(mashup_of(old_pkg), mashup_of(new_pkg), pool, config);
  parts.ops.insert(parts.ops.end(), std::make_move_iterator(queries.ops.begin()),
                   std::make_move_iterator(queries.ops.end()));
  // The packages are const, so the readers' warnings are copied, the old input's before the new
  // one's; the lists built in this function are moved.
  parts.warnings = old_pkg.workbook.read_warnings;
  parts.warnings.insert(parts.warnings.end(), new_pkg.workbook.read_warnings.begin(),
                        new_pkg.workbook.read_warnings.end());
  std::vector<std::string> vba = unreadable_vba_warnings(old_pkg.vba_modules, new_pkg.vba_modules, pool);
  parts.warnings.insert(parts.warnings.end(), std::make_move_iterator(vba.begin()),
                        std::make_move_iterator(vba.end()));
  parts.warnings.insert(parts.warnings.end(), std::make_move_iterator(queries.warnings.begin()),
                        std::make_move_iterator(queries.warnings.end()));
  return parts;
}

std::expected<DiffReport, DiffError> diff_sheet_database_mode(const WorkbookPackage& old_pkg,
                                                              const WorkbookPackage& new_pkg,
                                                              std::string_view sheet_name,
                                                              std::span<const std::uint32_t> key_columns,
                                                              StringPool& pool, const DiffConfig& config) {
  std::expected<SheetPair, DiffError> pair = find_sheet_pair(old_pkg.workbook, new_pkg.workbook, sheet_name, pool);
  if (!pair) return std::unexpected(std::move(pair.error()));
  VecSink sink;
  std::vector<std::string> warnings;
  std::uint64_t op_count = 0;
  FormulaCache formula_cache;
  HardeningController controller = new_hardening_controller(config, nullptr);
  // A time limit already met skips the sheet part but not the report: the warning is recorded, and
  // the object and query operations are still added below.
  if (!controller.check_timeout(warnings)) {
    EmitContext ctx{pool, config, &formula_cache, sink, op_count, warnings, controller, pair->sheet};
    if (auto diffed = diff_keyed_sheet(ctx, *pair->old_sheet, *pair->new_sheet, key_columns); !diffed) {
      return std::unexpected(std::move(diffed.error()));
    }
  }
  DiffReport report;
  report.ops = sink.take_ops();
  ObjectAndQueryParts held = object_and_query_parts(old_pkg, new_pkg, pool, config);
  report.ops.insert(report.ops.end(), std::make_move_iterator(held.ops.begin()),
                    std::make_move_iterator(held.ops.end()));
  // Taken after both halves have run, since `object_and_query_parts` can still add texts that its
  // operations name.
  const auto texts = pool.texts();
  report.strings.assign(texts.begin(), texts.end());
  warnings.insert(warnings.end(), std::make_move_iterator(held.warnings.begin()),
                  std::make_move_iterator(held.warnings.end()));
  // Read before the list is moved away and before the binding warnings are added, so those do not
  // count here. With no other warning, an uncheckable binding leaves this true.
  report.complete = warnings.empty();
  report.warnings = std::move(warnings);
  add_binding_warnings_to_report(report, old_pkg.data_mashup, new_pkg.data_mashup);
  return report;
}

std::expected<DiffReport, DiffError> diff_database_mode(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                                                        std::string_view sheet_name,
                                                        std::span<const std::uint32_t> key_columns,
                                                        const DiffConfig& config) {
  return with_thread_string_pool([&](StringPool& pool) {
    return diff_sheet_database_mode(old_pkg, new_pkg, sheet_name, key_columns, pool, config);
  });
}

}  // namespace gridlark
