/*
 * Prints the Power Query block of the info command to a stdout lock that the caller holds. Each
 * entry point writes its header, then hands a list of queries to one shared printer, which sorts
 * it, writes the count and then a line per query. Write errors pass up through every level and
 * stop the output at once, while a section that cannot be split becomes a line of the block.
 */
#include "cli/src/commands/info/power_query_info.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/src/output/control_escape.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

// How a query line ends: with its load settings and group, or with nothing
// for a query kept in the model, which carries neither.
enum class QueryTags : bool { Shown, None };

std::expected<void, CliError> print_query_line(StdoutLock& out, const Query& query, QueryTags shown) {
  if (shown == QueryTags::None) return out.write(fmt::format("  - {}\n", query.name));
  std::vector<std::string> tags;
  if (query.metadata.load_to_sheet) tags.emplace_back("sheet");
  if (query.metadata.load_to_model) tags.emplace_back("model");
  if (query.metadata.is_connection_only) tags.emplace_back("connection-only");
  // Names and groups come from the file: escaped, like every text of it
  // that reaches a terminal.
  const std::string name = escape_controls(utf8_lossy(query.name));
  const std::string group = escape_controls(utf8_lossy(query.metadata.group_path.value_or("(none)")));
  // With no tags set the bracket is left out, as the other format would print an empty "[]".
  if (tags.empty()) return out.write(fmt::format("  - {}  [group={}]\n", name, group));
  return out.write(fmt::format("  - {}  [{}]  [group={}]\n", name, fmt::join(tags, ","), group));
}

// Takes the list by value so that it can be sorted in place. The sort is stable: two queries of
// the same name keep the order in which they came.
std::expected<void, CliError> print_queries(StdoutLock& out, std::string_view label,
                                            std::vector<Query> queries, QueryTags shown = QueryTags::Shown) {
  // std::string compares as unsigned bytes: upper-case names first.
  std::stable_sort(queries.begin(), queries.end(),
                   [](const Query& a, const Query& b) { return a.name < b.name; });
  if (auto written = out.write(fmt::format("  {}: {}\n", label, queries.size())); !written)
    return written;
  for (const Query& query : queries)
    if (auto written = print_query_line(out, query, shown); !written) return written;
  return {};
}

}  // namespace

std::expected<void, CliError> print_power_query_info(StdoutLock& out,
                                                     const DataMashup* mashup) {
  if (!mashup) return out.write("\nPower Query: none\n");
  if (auto written = out.write("\nPower Query:\n"); !written) return written;
  // A parse failure here does not end the block: the embedded list is still printed after the
  // error line, and the caller sees success.
  auto top_level = build_queries(*mashup);
  if (!top_level) {
    if (auto written = out.write(fmt::format("  Top-level: error parsing queries: {}\n",
                                             escape_controls(utf8_lossy(section_parse_error_display(top_level.error())))));
        !written)
      return written;
  } else if (auto written = print_queries(out, "Top-level", std::move(*top_level)); !written) {
    return written;
  }
  return print_queries(out, "Embedded", build_embedded_queries(*mashup));
}

// The caller picks this form only for a list that is not empty; an empty one would print
// "Top-level: 0" here.
std::expected<void, CliError> print_model_query_info(StdoutLock& out, std::vector<Query> queries) {
  if (auto written = out.write("\nPower Query (kept in the model):\n"); !written) return written;
  return print_queries(out, "Top-level", std::move(queries), QueryTags::None);
}

}  // namespace gridlark
