/*
 * Turns the M texts of a schema into named queries appended to the model. Table partitions are
 * first filtered into a temporary list, because their naming depends on how many usable ones
 * remain; shared expressions are named one by one as they are read. Both paths take the text
 * through the same helper and skip an entry that lacks a usable one.
 */
#include "core/src/readers/tabular_schema/schema_queries.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace gridlark {
namespace {

// The section the application names a model's queries after, as it would in
// a DataMashup.
constexpr std::string_view kSection = "Section1";

const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// A string, or a list of lines joined with line feeds; none for anything else.
std::optional<std::string> m_text(const nlohmann::json& object) {
  const auto found = object.find("expression");
  if (found == object.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (!found->is_array()) return std::nullopt;
  std::string text;
  bool first = true;
  for (const nlohmann::json& line : *found) {
    if (!line.is_string()) return std::nullopt;
    // The exchange yields true once, so the line feed goes between lines and not before the first.
    if (!std::exchange(first, false)) text.push_back('\n');
    text += line.get_ref<const std::string&>();
  }
  return text;
}

// The name points into the partitions JSON, which must outlive this record; the expression is
// owned, so it can be moved into the query.
struct Partition {
  const std::string* name;  // null when it has none
  std::string expression;
};

}  // namespace

void add_partition_queries(std::string_view table, const nlohmann::json& partitions, TabularModel& model) {
  if (!partitions.is_array()) return;
  std::vector<Partition> m_partitions;
  for (const nlohmann::json& partition : partitions) {
    if (!partition.is_object()) continue;
    const auto source = partition.find("source");
    if (source == partition.end() || !source->is_object()) continue;
    const std::string* type = string_member(*source, "type");
    if (type == nullptr || *type != "m") continue;
    std::optional<std::string> expression = m_text(*source);
    if (!expression) continue;
    const std::string* name = string_member(partition, "name");
    // An empty name counts as none. The partition is still kept, because a sole one does not need
    // a name.
    m_partitions.push_back(Partition{name != nullptr && !name->empty() ? name : nullptr, std::move(*expression)});
  }
  // The count is of usable M partitions, not of list entries: one M partition beside a calculated
  // one still gives "Section1/Sales".
  if (m_partitions.size() == 1) {
    model.queries.push_back(
        ModelQuery{fmt::format("{}/{}", kSection, table), std::move(m_partitions.front().expression)});
    return;
  }
  for (Partition& partition : m_partitions) {
    // Among several, the partition's name is what tells the queries apart, as in
    // "Section1/Split/2023", so an unnamed one is left out.
    if (partition.name == nullptr) continue;
    model.queries.push_back(
        ModelQuery{fmt::format("{}/{}/{}", kSection, table, *partition.name), std::move(partition.expression)});
  }
}

// The kind is compared as a JSON value, so a kind of null or 5 differs from "m" and its entry is
// passed over without a type error.
void add_expression_queries(const nlohmann::json& expressions, TabularModel& model) {
  if (!expressions.is_array()) return;
  for (const nlohmann::json& expression : expressions) {
    if (!expression.is_object()) continue;
    const std::string* name = string_member(expression, "name");
    if (name == nullptr || name->empty()) continue;
    // M is the kind a writer may leave out.
    if (const auto kind = expression.find("kind"); kind != expression.end() && *kind != "m") continue;
    std::optional<std::string> text = m_text(expression);
    if (!text) continue;
    model.queries.push_back(ModelQuery{fmt::format("{}/{}", kSection, *name), std::move(*text)});
  }
}

}  // namespace gridlark
