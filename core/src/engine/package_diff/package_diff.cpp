#include "core/src/engine/package_diff/package_diff.h"

#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/src/engine/m_diff/query_hashing.h"
#include "core/src/engine/m_diff/query_set_diff.h"
#include "core/src/engine/model_diff/model_diff.h"
#include "core/src/engine/model_diff/model_read_warnings.h"
#include "core/src/engine/package_diff/model_queries.h"
#include "core/src/engine/package_diff/unread_parts.h"

namespace gridlark {
namespace {

const DataMashup* mashup_of(const PbixPackage& pkg) { return pkg.data_mashup ? &*pkg.data_mashup : nullptr; }

// A package without a DataMashup keeps its queries in its model, if it has
// one; only a DataMashup's section can fail to split.
QuerySide side_queries(const PbixPackage& pkg) {
  if (pkg.data_mashup) return collect_queries(*pkg.data_mashup);
  std::vector<ParsedQuery> parsed;
  if (pkg.model) {
    for (Query& query : model_query_list(*pkg.model)) parsed.emplace_back(std::move(query));
  }
  return parsed;
}

QueryComparison query_ops(const PbixPackage& old_pkg, const PbixPackage& new_pkg, StringPool& pool,
                          const DiffConfig& config) {
  if (old_pkg.data_mashup && new_pkg.data_mashup) {
    return diff_m_queries(mashup_of(old_pkg), mashup_of(new_pkg), pool, config);
  }
  const bool has_old = old_pkg.data_mashup || old_pkg.model;
  const bool has_new = new_pkg.data_mashup || new_pkg.model;
  std::optional<QuerySide> old_side;
  std::optional<QuerySide> new_side;
  if (has_old) old_side = side_queries(old_pkg);
  if (has_new) new_side = side_queries(new_pkg);
  // A DataMashup's section document and the model's M texts are laid out
  // differently, so across the two stores only a change of meaning counts.
  DiffConfig compared = config;
  if (has_old && has_new && (old_pkg.data_mashup || new_pkg.data_mashup)) {
    compared.enable_m_semantic_diff = true;
    compared.report_formatting_only_changes = false;
  }
  return diff_query_sides(old_side ? &*old_side : nullptr, new_side ? &*new_side : nullptr, pool, compared,
                          MetadataComparison::Skipped);
}

void add_warnings(PackageDiffParts& parts, std::vector<std::string> warnings) {
  if (warnings.empty()) return;
  parts.complete = false;
  parts.warnings.insert(parts.warnings.end(), std::make_move_iterator(warnings.begin()),
                        std::make_move_iterator(warnings.end()));
}

std::string model_warning(std::string_view side, const PbixPackage& pkg) {
  return fmt::format("The model of the {} input could not be compared: {}", side, *pkg.model_error);
}

// The model half: the warnings of how each model was read, then the model
// diff's operations and its limit warning.
void add_model_diff(PackageDiffParts& parts, const PbixPackage& old_pkg, const PbixPackage& new_pkg,
                    StringPool& pool, const DiffConfig& config) {
  // A model that is there but was not read would otherwise report every
  // table of the other side as added or removed.
  if (old_pkg.model_error || new_pkg.model_error) {
    if (old_pkg.model_error) parts.warnings.push_back(model_warning("old", old_pkg));
    if (new_pkg.model_error) parts.warnings.push_back(model_warning("new", new_pkg));
    parts.complete = false;
    return;
  }
  // The old model first, so that its new texts receive the lower ids.
  const InternedModel old_model = old_pkg.model ? intern_tabular_model(*old_pkg.model, pool) : InternedModel{};
  const InternedModel new_model = new_pkg.model ? intern_tabular_model(*new_pkg.model, pool) : InternedModel{};
  add_warnings(parts, model_read_warnings(old_model, pool, "old"));
  add_warnings(parts, model_read_warnings(new_model, pool, "new"));
  ModelDiffResult model = diff_data_models(old_model, new_model, pool, config);
  parts.ops.insert(parts.ops.end(), std::make_move_iterator(model.ops.begin()),
                   std::make_move_iterator(model.ops.end()));
  if (!model.complete) add_warnings(parts, std::move(model.warnings));
}

}  // namespace

PackageDiffParts diff_package_parts(const PbixPackage& old_pkg, const PbixPackage& new_pkg, StringPool& pool,
                                    const DiffConfig& config) {
  PackageDiffParts parts;
  // The query half: the query set diff between the two packages' queries,
  // its operations first and its warnings before the model's.
  QueryComparison queries = query_ops(old_pkg, new_pkg, pool, config);
  parts.ops = std::move(queries.ops);
  add_warnings(parts, std::move(queries.warnings));
  add_model_diff(parts, old_pkg, new_pkg, pool, config);
  if (std::optional<std::string> unread = unread_parts_warning(old_pkg, new_pkg)) {
    add_warnings(parts, {std::move(*unread)});
  }
  return parts;
}

}  // namespace gridlark
