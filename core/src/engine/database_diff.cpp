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
#include "core/src/package/sheet_pair.h"

namespace gridlark {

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
  if (!controller.check_timeout(warnings)) {
    EmitContext ctx{pool, config, &formula_cache, sink, op_count, warnings, controller, pair->sheet};
    if (auto diffed = diff_keyed_sheet(ctx, *pair->old_sheet, *pair->new_sheet, key_columns); !diffed) {
      return std::unexpected(std::move(diffed.error()));
    }
  }
  DiffReport report;
  report.ops = sink.take_ops();
  // Query operations of the two DataMashups join here once the query diff
  // exists, as in the ordinary report diff.
  std::vector<DiffOp> objects = diff_workbook_objects(old_pkg, new_pkg, pool);
  report.ops.insert(report.ops.end(), std::make_move_iterator(objects.begin()), std::make_move_iterator(objects.end()));
  const auto texts = pool.texts();
  report.strings.assign(texts.begin(), texts.end());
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
