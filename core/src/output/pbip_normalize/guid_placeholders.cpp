/*
 * Replaces GUID strings in a JSON tree by numbered placeholders. The recursive walk hands down the
 * name of the enclosing member, is_id_like_key judges that name and is_guid_text the string
 * itself. All calls of one walk share the table, which gives a repeated GUID the number it got
 * first.
 */
#include "core/src/output/pbip_normalize/guid_placeholders.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/src/model/common/ascii_case.h"

namespace gridlark {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The text without Unicode whitespace at either end; invalid UTF-8 stops the
// trim where it starts.
std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    // U8_NEXT gives a negative value for ill-formed bytes; begin moves only past confirmed
    // whitespace.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    // Stops at begin, so the two trims cannot cross; text of whitespace alone ends up empty.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

bool is_guid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    // The dashes follow from the group lengths: 8, then 8+1+4 = 13, 18 and 23.
    const bool dash_position = pos == 8 || pos == 13 || pos == 18 || pos == 23;
    if (dash_position ? text[pos] != '-' : !is_hex(text[pos])) return false;
  }
  return true;
}

bool is_id_like_key(std::string_view key) {
  const std::string_view trimmed = trim_unicode_whitespace(key);
  if (trimmed.empty()) return false;
  const std::string lower = ascii_lower(trimmed);
  // The endings are tested on the unlowered name: "pageId" passes, "paid" does not.
  return lower == "id" || lower == "guid" || lower == "objectid" || trimmed.ends_with("Id") ||
         trimmed.ends_with("ID") || lower.find("guid") != std::string::npos;
}

void normalize_guids(nlohmann::json& value, std::optional<std::string_view> key, PbipProfile profile,
                     GuidTable& table) {
  if (value.is_array()) {
    for (nlohmann::json& element : value) normalize_guids(element, key, profile, table);
    return;
  }
  if (value.is_object()) {
    // The object keeps its members in byte order of their names.
    for (auto& [name, member] : value.get_ref<nlohmann::json::object_t&>()) {
      normalize_guids(member, name, profile, table);
    }
    return;
  }
  if (!value.is_string()) return;
  const bool candidate = profile == PbipProfile::Aggressive || (key && is_id_like_key(*key));
  if (!candidate) return;
  const std::string& text = value.get_ref<const std::string&>();
  if (!is_guid_text(text)) return;
  auto found = table.find(text);
  if (found == table.end()) {
    // The size is read before the insertion, so an empty table gives GUID_0001.
    found = table.emplace(text, fmt::format("GUID_{:04}", table.size() + 1)).first;
  }
  // The reference text points into value and must not be used after this assignment.
  value = found->second;
}

}  // namespace gridlark
