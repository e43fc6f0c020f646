// The block `info --queries` adds: the Power Query queries of one input,
// top-level then embedded, each list in byte order of the names, one line
// per query with its load tags and group.
//
// Example output (after the file's own lines):
//
//   Power Query:
//     Top-level: 2
//     - Section1/A  [connection-only]  [group=(none)]
//     - Section1/B  [sheet,model]  [group=G1]
//     Embedded: 0
#pragma once

#include <expected>
#include <vector>

#include "cli/src/output/error_chain.h"
#include "cli/src/output/std_streams.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/model/mashup_records/datamashup_records.h"

namespace gridlark {

// Writes the block, "Power Query: none" when `mashup` is null. A section that does
// not split is reported inside the block ("  Top-level: error parsing
// queries: {text}"), not as an error. Returns the first write error.
[[nodiscard]] std::expected<void, CliError> print_power_query_info(
    StdoutLock& out, const DataMashup* mashup);

// The block for a package without a DataMashup whose model holds M: the
// header "Power Query (kept in the model):", then the "Top-level" list with
// each name alone (the model keeps no load settings or groups).
[[nodiscard]] std::expected<void, CliError> print_model_query_info(StdoutLock& out,
                                                                   std::vector<Query> queries);

}  // namespace gridlark
