// What a model diff cannot see in one side's model, said as warnings: a
// model read by the fallback (no model or no table list: only measures), and
// every record the diff leaves out because an earlier one has its key
// (tables, the columns of a table, measures and relationships, keyed as the
// diff keys them, ignoring case). Either makes the result incomplete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/tabular/tabular_model.h"

namespace gridlark {

// `side` is "old" or "new". In order: the fallback warning, then the repeated
// tables, the repeated columns of each kept table, measures, relationships,
// each in key order. Example texts:
//   "The model of the old input has no table list; only its measures were read"
//   "The model of the new input repeats column \"amount\" of table \"Sales\"; only the first is compared"
std::vector<std::string> model_read_warnings(const InternedModel& model, const StringPool& pool,
                                             std::string_view side);

}  // namespace gridlark
