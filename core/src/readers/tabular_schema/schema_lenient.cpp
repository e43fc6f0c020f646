/*
 * Parses the text into a generic JSON tree and gathers measures from it by recursion. The parse
 * runs under a depth callback, and a syntax error or too deep a nesting returns an error before
 * the walk starts, so the recursion works on a tree of bounded depth. The walk appends to one
 * model passed by reference and carries the inherited name down as an argument. An entry of an
 * unexpected shape is passed over and does not fail the read.
 */
#include "core/src/readers/tabular_schema/schema_lenient.h"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/src/readers/tabular_schema/internal/schema_strict_reader.h"

namespace gridlark {
namespace {

// The pointer refers into `object`, so it is good only while the tree stands unchanged. A missing
// key and a non-string value both give null.
const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// A string, or a text stored line by line (joined with "\n"); anything else,
// or a list holding a non-string, is none.
std::optional<std::string> lines_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (!found->is_array()) return std::nullopt;
  std::string text;
  for (const nlohmann::json& line : *found) {
    if (!line.is_string()) return std::nullopt;
    // Comparing addresses tells the first line from an equal later one, so ["a", "", "a"] gives
    // "a\n\na". An empty list never gets here and yields an empty text, not none.
    if (&line != &found->front()) text.push_back('\n');
    text += line.get_ref<const std::string&>();
  }
  return text;
}

// As lines_member, an empty text being none too.
std::optional<std::string> property_member(const nlohmann::json& object, std::string_view key) {
  std::optional<std::string> text = lines_member(object, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

void collect_measures_lenient(const nlohmann::json& value, const std::string& context, TabularModel& model) {
  if (value.is_array()) {
    // An array has no name of its own, so its elements inherit the context unchanged.
    for (const nlohmann::json& element : value) collect_measures_lenient(element, context, model);
    return;
  }
  if (!value.is_object()) return;
  if (const auto measures = value.find("measures"); measures != value.end() && measures->is_array()) {
    for (const nlohmann::json& element : *measures) {
      if (!element.is_object()) continue;
      const std::string* name = string_member(element, "name");
      if (name == nullptr) continue;
      // With context "Sales" and name "Total" the measure is "Sales/Total"; with an empty context
      // it is plain "Total". A missing or malformed expression becomes an empty text and the
      // measure is kept.
      ModelMeasure& measure = model.measures.emplace_back(
          ModelMeasure{context.empty() ? *name : fmt::format("{}/{}", context, *name),
                       lines_member(element, "expression").value_or(std::string()), context});
      measure.properties.format_string = property_member(element, "formatString");
      measure.properties.description = property_member(element, "description");
      measure.properties.display_folder = property_member(element, "displayFolder");
    }
  }
  const std::string* own_name = string_member(value, "name");
  // The object's name replaces the inherited one for the members below and is not joined to it.
  // This is a reference to a string in the tree or to the caller's, and both outlive the loop.
  const std::string& inner = own_name != nullptr ? *own_name : context;
  // The generic tree keeps its keys in ascending byte order.
  for (const auto& member : value.items()) collect_measures_lenient(member.value(), inner, model);
}

std::expected<TabularModel, PackageError> parse_data_model_schema_lenient(std::string_view text) {
  // Values nested deeper than the bound are dropped as they are read, so the
  // tree never gets deeper than the strict stage allows.
  bool too_deep = false;
  // Returning false only makes the parser discard the value and read on, with no exception, so the
  // flag is what tells the code after the parse.
  const nlohmann::json::parser_callback_t bound = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                              nlohmann::json&) {
    if (static_cast<std::size_t>(depth) <= detail::kMaxSchemaDepth) return true;
    too_deep = true;
    return false;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text, bound);
  } catch (const nlohmann::json::parse_error& fault) {
    // This handler must precede the general one, its base class, since only a parse_error carries
    // a byte position. Other faults, such as a number too large for a double, are reported without
    // one.
    return std::unexpected(PackageError::unsupported_format(
        fmt::format("DataModelSchema JSON parse error: {}{}", detail::json_fault_description(fault.what()),
                    detail::schema_position(text, fault.byte))));
  } catch (const nlohmann::json::exception& fault) {
    return std::unexpected(PackageError::unsupported_format(
        fmt::format("DataModelSchema JSON parse error: {}", detail::json_fault_description(fault.what()))));
  }
  if (too_deep) {
    return std::unexpected(PackageError::unsupported_format(fmt::format(
        "DataModelSchema JSON parse error: recursion limit exceeded (nesting deeper than {})",
        detail::kMaxSchemaDepth)));
  }
  TabularModel model;
  model.read_by_fallback = true;
  collect_measures_lenient(document, std::string(), model);
  normalize_tabular_model(model);
  return model;
}

}  // namespace gridlark
