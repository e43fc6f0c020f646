// The M texts a DataModelSchema keeps beside its tables: partitions whose
// source is M and the model's shared expressions. Newer packages carry no
// DataMashup, and these are then their queries. Both lists are read
// leniently: an entry of an unexpected shape is passed over, never the model.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/src/model/tabular/tabular_model.h"

namespace gridlark {

// Appends the queries of the table `table` (never empty) from the value of
// its "partitions" key: each element an object whose "source" object has
// "type" "m" and an "expression" that is a string or a list of strings (the
// lines, joined with line feeds). One such partition is named after the
// table; of several, each needs a non-empty string "name" and is named after
// the table and itself.
void add_partition_queries(std::string_view table, const nlohmann::json& partitions, TabularModel& model);

// Appends the queries of the model's "expressions" value: each element an
// object with a non-empty string "name", a "kind" that is "m" or absent, and
// an "expression" as for a partition.
void add_expression_queries(const nlohmann::json& expressions, TabularModel& model);

}  // namespace gridlark
