/*
 * Tracks namespace declarations and ignorable namespaces by element depth and decides from them
 * how an element is to be read. declare adds the entries of one start tag, close_from drops them
 * again, and role_of looks a name up through resolve. Both lists work as stacks: an element must
 * be declared before its role is asked, and closed before a sibling declares anything.
 */
#include "core/src/readers/xml/markup_compatibility.h"

#include <algorithm>

#include "core/src/readers/xml/entity_decoder.h"
#include "core/src/readers/xml/markup_lexer.h"

namespace gridlark::xml {
namespace {

constexpr std::string_view kMarkupCompatibilityNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// An attribute value as text; a value that does not decode is taken as written.
std::string value_text(std::string_view raw) {
  if (find_byte(raw, 0, '&') == npos) return std::string(raw);
  auto decoded = decode_entities(raw);
  return decoded ? std::move(*decoded) : std::string(raw);
}

// Cuts at the first ":", while local_name cuts at the last: "a:b:c" gives prefix "a" and local
// name "c".
std::string_view prefix_of(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

}  // namespace

// Reads the whole tag before it resolves the ignorable list, because the xmlns attributes that
// bind the list's prefixes may stand after it in the same tag.
void MarkupCompatibility::declare(std::string_view b, std::size_t from, std::size_t to, std::size_t depth) {
  std::optional<std::pair<std::string_view, std::string>> ignorable;  // the list and its attribute's prefix
  std::size_t q = from;
  while (true) {
    while (q < to && is_space(b[q])) ++q;
    if (q >= to) break;
    const std::size_t name_begin = q;
    while (q < to && !is_space(b[q]) && b[q] != '=' && b[q] != '/') ++q;
    const std::string_view name = b.substr(name_begin, q - name_begin);
    while (q < to && is_space(b[q])) ++q;
    // A lone "/" arrives here with an empty name; stepping over a byte keeps the loop moving.
    if (q >= to || b[q] != '=') {
      if (q < to) ++q;
      continue;
    }
    ++q;
    while (q < to && is_space(b[q])) ++q;
    if (q >= to || (b[q] != '"' && b[q] != '\'')) break;  // malformed: nothing after it is read
    const std::size_t close = find_byte(b, q + 1, b[q]);
    if (close == npos || close >= to) break;
    const std::string_view raw = b.substr(q + 1, close - q - 1);
    q = close + 1;
    if (name == "xmlns") {
      bindings_.push_back({depth, std::string(), value_text(raw)});
    } else if (name.starts_with("xmlns:")) {
      bindings_.push_back({depth, std::string(name.substr(6)), value_text(raw)});
    } else if (local_name(name) == "Ignorable" && name.size() > 10) {
      ignorable = std::pair{prefix_of(name), value_text(raw)};
    } else {
      continue;
    }
    deepest_ = std::max(deepest_, depth);
  }
  // Done before the early returns, since the new bindings alone may change the default namespace;
  // repeated below once the ignorable list has grown.
  note_default();
  if (!ignorable) return;
  // The list belongs to the markup-compatibility namespace only by its prefix.
  const auto list_ns = resolve(ignorable->first, depth);
  if (!list_ns || *list_ns != kMarkupCompatibilityNs) return;
  const std::string_view list = ignorable->second;
  for (std::size_t k = 0; k < list.size();) {
    while (k < list.size() && is_space(list[k])) ++k;
    const std::size_t begin = k;
    while (k < list.size() && !is_space(list[k])) ++k;
    if (k == begin) break;
    // The list is stored by URI, so an element that uses another prefix for the same namespace
    // matches too. A prefix with no binding is dropped.
    if (const auto uri = resolve(list.substr(begin, k - begin), depth)) {
      ignorable_.push_back({depth, std::string(), std::string(*uri)});
      deepest_ = std::max(deepest_, depth);
    }
  }
  note_default();
}

void MarkupCompatibility::note_default() {
  const auto uri = resolve({}, deepest_);
  default_special_ = uri && (*uri == kMarkupCompatibilityNs ||
                             std::ranges::any_of(ignorable_, [&](const Scoped& s) { return s.uri == *uri; }));
}

void MarkupCompatibility::close_from(std::size_t depth) {
  while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
  while (!ignorable_.empty() && ignorable_.back().depth >= depth) ignorable_.pop_back();
  // With both lists empty this is 0, below the root's depth of 1, so close() has nothing to do.
  deepest_ = std::max(bindings_.empty() ? 0 : bindings_.back().depth,
                      ignorable_.empty() ? 0 : ignorable_.back().depth);
  note_default();
}

std::optional<std::string_view> MarkupCompatibility::resolve(std::string_view prefix, std::size_t depth) const {
  // Searched from the newest entry back, so an inner declaration hides an outer one of the same
  // prefix. The view returned points into bindings_ and must not be kept across a change to it.
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->depth <= depth && it->prefix == prefix) return std::string_view(it->uri);
  }
  return std::nullopt;
}

CompatRole MarkupCompatibility::role_of(std::string_view name, std::size_t depth) const {
  const auto uri = resolve(prefix_of(name), depth);
  if (!uri) return CompatRole::Read;
  // Tested before the ignorable list, so these elements keep their roles even if their own
  // namespace is listed.
  if (*uri == kMarkupCompatibilityNs) {
    const std::string_view local = local_name(name);
    if (local == "AlternateContent" || local == "Fallback") return CompatRole::ReadThrough;
    if (local == "Choice") return CompatRole::Skip;
    return CompatRole::Read;
  }
  // Below the element that lists it, not on that element itself.
  for (const Scoped& listed : ignorable_) {
    if (listed.depth < depth && listed.uri == *uri) return CompatRole::Skip;
  }
  return CompatRole::Read;
}

}  // namespace gridlark::xml
