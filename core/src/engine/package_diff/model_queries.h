// The queries of a package that keeps its M in the model rather than in a
// DataMashup: one query per M text of the model, named as the model reader
// names it, with the connection-only default metadata (the model carries no
// load settings of its own).
#pragma once

#include <vector>

#include "core/src/formula/power_query/query_list.h"
#include "core/src/model/tabular/tabular_model.h"

namespace gridlark {

// In the model's order. Example: a model query "Section1/Sales" gives the
// query "Section1/Sales" of section "Section1" and member "Sales".
std::vector<Query> model_query_list(const TabularModel& model);

}  // namespace gridlark
