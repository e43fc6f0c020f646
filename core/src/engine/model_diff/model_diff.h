// Comparing the tabular models of two Power BI packages: tables, their
// columns, relationships and measures matched by lower-cased name, each
// difference one model operation, in ascending key order.
#pragma once

#include <string>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_op.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/tabular/tabular_model.h"

namespace gridlark {

struct ModelDiffResult {
  std::vector<DiffOp> ops;
  std::vector<std::string> warnings;  // empty, or the one operation-limit warning
  bool complete = true;               // false exactly when `max_ops` cut the diff short
};

// Tables (each one's own properties, then its columns), then relationships,
// then measures (each one's definition, then its properties). Reaching
// `config.max_ops` model operations stops the walk with the warning
// "model-diff: max ops limit ({}) reached; model ops truncated". The only
// changes to `pool`: "true" and "false", interned when a flag change needs
// them, and, last of all, the texts of the table and measure property
// changes, in operation order.
//
// Example:
//   ModelDiffResult result = diff_data_models(intern_tabular_model(old_model, pool),
//                                             intern_tabular_model(new_model, pool), pool, config);
ModelDiffResult diff_data_models(const InternedModel& old_model, const InternedModel& new_model, StringPool& pool,
                                 const DiffConfig& config);

}  // namespace gridlark
