/*
 * Turns the section documents of a DataMashup into lists of queries. parse_section_members splits
 * a document, each member gets a full name and a metadata record, and QueryListBuilder collects
 * the results so that a name appears once. build_queries looks the records up by section and
 * member and hands a split error to its caller; build_embedded_queries uses no records and goes on
 * to the next document instead.
 */
#include "core/src/formula/power_query/query_list.h"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace gridlark {
namespace {

// Adds `query`, or puts it in the place of the earlier query of its name.
class QueryListBuilder {
 public:
  void add(Query query) {
    // The size is read before the push, so it is the new query's index. For a known name
    // try_emplace changes nothing and `it` holds the first index: A, B, A gives 0, 1 and 0 again,
    // and the list stays at two.
    auto [it, inserted] = position_.try_emplace(query.name, queries_.size());
    if (inserted)
      queries_.push_back(std::move(query));
    else
      queries_[it->second] = std::move(query);
  }
  std::vector<Query> take() { return std::move(queries_); }

 private:
  std::vector<Query> queries_;
  std::unordered_map<std::string, std::size_t> position_;
};

QueryMetadata connection_only(std::string item_path, std::string section_name,
                              std::string formula_name) {
  QueryMetadata metadata;
  metadata.item_path = std::move(item_path);
  metadata.section_name = std::move(section_name);
  metadata.formula_name = std::move(formula_name);
  return metadata;
}

}  // namespace

std::expected<std::vector<Query>, SectionParseError> build_queries(const DataMashup& mashup) {
  auto members = parse_section_members(mashup.package_parts.main_section);
  if (!members) return std::unexpected(members.error());

  // Keyed by "{section}\0{formula}": a section name holds no NUL byte.
  std::unordered_map<std::string, const QueryMetadata*> by_path;
  for (const QueryMetadata& record : mashup.metadata.formulas)
    by_path[record.section_name + '\0' + record.formula_name] = &record;

  QueryListBuilder list;
  for (SectionMember& member : *members) {
    std::string name = member.section_name + "/" + member.member_name;
    auto found = by_path.find(member.section_name + '\0' + member.member_name);
    QueryMetadata metadata = found != by_path.end()
                                 ? *found->second
                                 : connection_only(name, member.section_name, member.member_name);
    // Moving comes last: the name, the lookup key and the metadata are all made from the member's
    // strings above.
    list.add(Query{std::move(name), std::move(member.member_name), std::move(member.expression),
                   std::move(metadata)});
  }
  return list.take();
}

std::vector<Query> build_embedded_queries(const DataMashup& mashup) {
  QueryListBuilder list;
  for (const EmbeddedContent& content : mashup.package_parts.embedded_contents) {
    auto members = parse_section_members(content.section_text);
    if (!members) continue;
    for (SectionMember& member : *members) {
      std::string section = "Embedded/" + content.name + "/" + member.section_name;
      std::string name = section + "/" + member.member_name;
      QueryMetadata metadata = connection_only(name, std::move(section), member.member_name);
      list.add(Query{std::move(name), std::move(member.member_name), std::move(member.expression),
                     std::move(metadata)});
    }
  }
  return list.take();
}

}  // namespace gridlark
