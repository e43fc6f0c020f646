/*
 * Copies each M text of a model into a query, splitting its name at the first slash into section
 * and member.
 */
#include "core/src/engine/package_diff/model_queries.h"

#include <string>

namespace gridlark {

std::vector<Query> model_query_list(const TabularModel& model) {
  std::vector<Query> queries;
  queries.reserve(model.queries.size());
  for (const ModelQuery& source : model.queries) {
    Query& query = queries.emplace_back();
    query.name = source.name;
    const std::size_t slash = source.name.find('/');
    query.section_member = slash == std::string::npos ? source.name : source.name.substr(slash + 1);
    query.expression = source.expression;
    query.metadata.item_path = source.name;
    // Without a slash `substr(0, npos)` takes the whole name, so "Sales" becomes both section and
    // member.
    query.metadata.section_name = source.name.substr(0, slash);
    query.metadata.formula_name = query.section_member;
  }
  return queries;
}

}  // namespace gridlark
