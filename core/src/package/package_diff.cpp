#include "core/src/package/package_diff.h"

#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/src/engine/diff_entry.h"
#include "core/src/m_diff/query_set_diff.h"
#include "core/src/model_diff/model_diff.h"

namespace gridlark {
namespace {

const DataMashup* mashup_of(const PbixPackage& pkg) { return pkg.data_mashup ? &*pkg.data_mashup : nullptr; }

std::string model_warning(std::string_view side, const PbixPackage& pkg) {
  return fmt::format("The model of the {} input could not be compared: {}", side,
                     pkg.model_error.value_or("no DataModelSchema"));
}

}  // namespace

PackageDiffParts diff_package_parts(const PbixPackage& old_pkg, const PbixPackage& new_pkg, StringPool& pool,
                                    const DiffConfig& config) {
  PackageDiffParts parts;
  // The query half: the query set diff between the two optional DataMashups,
  // its operations first and its warnings before the model's.
  parts.ops = diff_m_queries(mashup_of(old_pkg), mashup_of(new_pkg), pool, config);
  parts.warnings = query_list_warnings(mashup_of(old_pkg), mashup_of(new_pkg));
  if (!parts.warnings.empty()) parts.complete = false;
  // Two packages with queries but one without a readable model would
  // otherwise report every table of the other as added or removed.
  if (old_pkg.data_mashup && new_pkg.data_mashup && !(old_pkg.model && new_pkg.model)) {
    if (!old_pkg.model) parts.warnings.push_back(model_warning("old", old_pkg));
    if (!new_pkg.model) parts.warnings.push_back(model_warning("new", new_pkg));
    parts.complete = false;
    return parts;
  }
  if (!old_pkg.model && !new_pkg.model) return parts;
  // The old model first, so that its new texts receive the lower ids.
  const InternedModel old_model = old_pkg.model ? intern_tabular_model(*old_pkg.model, pool) : InternedModel{};
  const InternedModel new_model = new_pkg.model ? intern_tabular_model(*new_pkg.model, pool) : InternedModel{};
  ModelDiffResult model = diff_data_models(old_model, new_model, pool, config);
  parts.ops.insert(parts.ops.end(), std::make_move_iterator(model.ops.begin()),
                   std::make_move_iterator(model.ops.end()));
  if (!model.complete) {
    parts.complete = false;
    parts.warnings.insert(parts.warnings.end(), std::make_move_iterator(model.warnings.begin()),
                          std::make_move_iterator(model.warnings.end()));
  }
  return parts;
}

DiffReport diff_pbix_packages(const PbixPackage& old_pkg, const PbixPackage& new_pkg, const DiffConfig& config) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  PackageDiffParts parts = diff_package_parts(old_pkg, new_pkg, pool, config);
  DiffReport report;
  report.ops = std::move(parts.ops);
  report.warnings = std::move(parts.warnings);
  report.complete = parts.complete;
  const auto texts = pool.texts();
  report.strings.assign(texts.begin(), texts.end());
  add_binding_warnings_to_report(report, old_pkg.data_mashup, new_pkg.data_mashup);
  return report;
}

}  // namespace gridlark
