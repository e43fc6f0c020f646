/*
 * Turns the entry that lists the groups into a map from group id to path. read_query_group_paths
 * drops the marker, decodes character references and picks a reader by the first character:
 * json_groups for "[", otherwise BinaryList over the Base64-decoded bytes. Both give the same
 * vector of Group, or none on any defect, and path_of then climbs from each group to its root. The
 * by_id map points into that vector, so the vector must stay unchanged while paths are built.
 */
#include "core/src/readers/datamashup/query_groups.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/utf8.h"
#include "core/src/readers/datamashup/framing.h"
#include "core/src/readers/xml/entity_decoder.h"

namespace gridlark {
namespace {

struct Group {
  std::string id;  // lower-cased
  std::string name;
  // None for a group at the root.
  std::optional<std::string> parent;  // lower-cased
};

// Ids and parent ids must be lowered alike or the lookups in path_of miss. The binary form needs
// no call, as guid writes lower-case digits.
std::string lowered(std::string_view text) { return ascii_lower(text); }

// A list of flat objects needs no deeper nesting; deeper values are dropped
// as they are read, so a hostile entry cannot build a deep tree.
constexpr int kMaxGroupListDepth = 3;

std::optional<std::vector<Group>> json_groups(std::string_view text) {
  bool too_deep = false;
  const nlohmann::json::parser_callback_t bound = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                              nlohmann::json&) {
    if (depth <= kMaxGroupListDepth) return true;
    // Returning false merely drops the value and leaves the rest a valid list, so the flag is what
    // makes the whole list fail.
    too_deep = true;
    return false;
  };
  // With exceptions off, a syntax error yields a discarded value; that is no array, so the next
  // line catches it too.
  nlohmann::json list = nlohmann::json::parse(text, bound, false);
  if (too_deep || !list.is_array()) return std::nullopt;
  std::vector<Group> groups;
  for (const nlohmann::json& entry : list) {
    // One bad entry refuses the whole list, not just itself.
    if (!entry.is_object()) return std::nullopt;
    const auto id = entry.find("id");
    const auto name = entry.find("name");
    if (id == entry.end() || !id->is_string() || name == entry.end() || !name->is_string()) return std::nullopt;
    Group& group = groups.emplace_back(Group{lowered(id->get_ref<const std::string&>()), name->get<std::string>(), {}});
    // A parentId that is absent, null or anything but a string makes a root group.
    if (const auto parent = entry.find("parentId"); parent != entry.end() && parent->is_string()) {
      group.parent = lowered(parent->get_ref<const std::string&>());
    }
  }
  return groups;
}

// Reads the binary list front to back; every read checks the bounds.
class BinaryList {
 public:
  // Keeps only the view, so the bytes must outlive this object.
  explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::vector<Group>> groups() {
    const std::optional<std::uint32_t> count = u32();
    // Each group takes at least 26 bytes, which bounds a hostile count.
    if (!count || *count > bytes_.size() / 26) return std::nullopt;
    std::vector<Group> groups;
    for (std::uint32_t index = 0; index < *count; ++index) {
      Group& group = groups.emplace_back();
      std::optional<std::string> id;
      std::optional<std::string> name;
      std::optional<std::string> description;
      // The order of these calls is the layout, since each one moves at_ on, and the first failure
      // stops the rest. The leading field and the description are read just to get past them.
      if (!u32() || !(id = guid()) || !(name = text()) || !(description = text())) return std::nullopt;
      group.id = std::move(*id);
      group.name = std::move(*name);
      const std::optional<std::uint8_t> has_parent = byte();
      if (!has_parent || *has_parent > 1) return std::nullopt;
      if (*has_parent == 1 && !(group.parent = guid())) return std::nullopt;
      if (!u32()) return std::nullopt;
    }
    // Bytes left after the last group refuse the list as well.
    if (at_ != bytes_.size()) return std::nullopt;
    return groups;
  }

 private:
  std::optional<std::uint8_t> byte() {
    if (at_ >= bytes_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }

  std::optional<std::uint32_t> u32() {
    // at_ never passes the size, so the subtraction cannot wrap.
    if (bytes_.size() - at_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    // The check above guarantees four bytes, so byte() has a value each time.
    for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{*byte()} << shift;
    return value;
  }

  // The text form of a GUID stored as its structure: three little-endian
  // fields, then eight bytes as they are.
  std::optional<std::string> guid() {
    if (bytes_.size() - at_ < 16) return std::nullopt;
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended. Offsets count
    // from at_, which moves only once the text is built.
    const auto b = [&](std::size_t offset) { return static_cast<unsigned>(static_cast<std::uint8_t>(bytes_[at_ + offset])); };
    // The bytes 04 03 02 01 at the start print as "01020304"; from offset 8 on they print in
    // stored order.
    std::string text = fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-", b(3), b(2), b(1),
                                   b(0), b(5), b(4), b(7), b(6), b(8), b(9));
    for (std::size_t offset = 10; offset < 16; ++offset) text += fmt::format("{:02x}", b(offset));
    at_ += 16;
    return text;
  }

  // UTF-8 after its length in bytes, seven bits to a byte, low bits first.
  std::optional<std::string> text() {
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
      const std::optional<std::uint8_t> part = byte();
      // Five bytes are the most, at shifts 0 to 28. They carry up to 35 bits, hence the 64-bit
      // length. AC 02 reads as 44 + (2 << 7) = 300.
      if (!part || shift > 28) return std::nullopt;
      length |= std::uint64_t{*part & 0x7Fu} << shift;
      if ((*part & 0x80u) == 0) break;
    }
    // Needed because substr would quietly clip a length that runs past the end.
    if (length > bytes_.size() - at_) return std::nullopt;
    std::string out(bytes_.substr(at_, length));
    at_ += length;
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The path of one group: its ancestors' names from the root. None when the
// chain loops or names a parent the list lacks.
std::optional<std::string> path_of(const Group& group, const std::unordered_map<std::string, const Group*>& by_id) {
  std::vector<const Group*> chain = {&group};
  while (chain.back()->parent) {
    const auto parent = by_id.find(*chain.back()->parent);
    // A chain without a loop holds each group once at most, so one longer than the map has
    // repeated itself. With a and b as each other's parents in a list of three, it stops at four
    // entries.
    if (parent == by_id.end() || chain.size() > by_id.size()) return std::nullopt;
    chain.push_back(parent->second);
  }
  std::string path;
  // The chain runs from the group up to its root, so it is read backwards.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path.push_back('/');
    path += (*it)->name;
  }
  return path;
}

}  // namespace

QueryGroupPaths read_query_group_paths(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\n' || value.front() == '\r'))
    value.remove_prefix(1);
  if (!value.empty() && (value.front() == 's' || value.front() == 'S')) value.remove_prefix(1);
  // In JSON the quotes may be written as "&quot;" and must be decoded before parsing; Base64 has
  // no "&" and passes unchanged.
  std::expected<std::string, EntityError> decoded = decode_entities(value);
  if (!decoded) return {};
  std::optional<std::vector<Group>> groups;
  // "[" is not in the Base64 alphabet, so the first character settles the form.
  if (decoded->starts_with('[')) {
    groups = json_groups(*decoded);
  } else if (std::expected<std::string, DataMashupError> bytes = decode_mashup_base64(*decoded)) {
    groups = BinaryList(*bytes).groups();
  }
  if (!groups) return {};
  std::unordered_map<std::string, const Group*> by_id;
  // When two groups share an id, the first in the list wins.
  for (const Group& group : *groups) by_id.try_emplace(group.id, &group);
  QueryGroupPaths paths;
  for (const auto& [id, group] : by_id) {
    // A group without a path is left out, and name_query_groups then leaves its id standing in the
    // query.
    if (std::optional<std::string> path = path_of(*group, by_id)) paths.emplace(id, std::move(*path));
  }
  return paths;
}

}  // namespace gridlark
