/*
 * Turns two byte sections of a DataMashup into records. read_permissions walks its XML and gives
 * the defaults on any failure, while parse_metadata reports failures as errors. parse_metadata
 * finds the XML through metadata_xml, then pulls events one by one, gathering the type, path and
 * entries of the current item until its end tag, where formula_metadata builds the query. Group
 * ids give way to paths only at the end of the document, because the list that resolves them may
 * come after the queries that use it.
 */
#include "core/src/readers/datamashup/metadata.h"

#include <utility>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/utf8.h"
#include "core/src/readers/datamashup/query_groups.h"
#include "core/src/readers/xml/pull_reader.h"

namespace gridlark {

namespace {

// The view borrows the section's bytes, so whatever is cut from it lives only as long as they do.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using Error = DataMashupError;

// Form feed is taken too, although XML 1.0 does not count it as white space; metadata_xml skips
// the same five characters.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_any_of(std::string_view type, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (equals_ignoring_ascii_case(type, name)) return true;
  return false;
}

std::string_view without_bom(std::string_view text) { return text.substr(utf8_bom_size(text)); }

// Cuts at the last colon: "x:Type" gives "Type", and a name without a colon comes back whole.
std::string_view local_part(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The text of the current Text event: references resolved, or a CDATA
// section with invalid UTF-8 replaced.
std::expected<std::string, XmlReadError> event_text(const XmlPullReader& reader) {
  // References have no meaning in a CDATA section, so "&amp;" stays five characters there.
  if (reader.text_is_cdata()) return utf8_lossy(reader.raw_text());
  return reader.text();
}

// Checks no bounds: the caller must know that four bytes start at pos. The bytes 10 01 00 00 give
// 16 + 256 = 272. Each byte is widened before its shift, which keeps the top one out of the sign
// bit of an int.
std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return static_cast<std::uint32_t>(bytes[pos]) | static_cast<std::uint32_t>(bytes[pos + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[pos + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[pos + 3]) << 24;
}

struct Entry {
  std::string type;
  std::string value;
};

// The Type and Value attributes (by local name, a later one replacing an
// earlier one), as written; none when either is missing.
std::optional<Entry> read_entry_attributes(const XmlPullReader& reader) {
  // The values stay raw, so "&quot;" is still undecoded in an Entry; read_query_group_paths does
  // that decoding for the group list.
  std::optional<std::string_view> type, value;
  for (const XmlAttribute& attribute : reader.attributes()) {
    const std::string_view local = local_part(attribute.name);
    if (local == "Type") type = attribute.raw_value;
    if (local == "Value") value = attribute.raw_value;
  }
  // An entry lacking one of the two is dropped without an error, but an empty value counts as
  // present.
  if (!type || !value) return std::nullopt;
  return Entry{std::string(*type), std::string(*value)};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; "+" stays "+".
std::expected<std::string, Error> percent_decode(std::string_view path) {
  std::string out;
  // Decoding never makes the path longer, so its size is room enough.
  out.reserve(path.size());
  for (std::size_t pos = 0; pos < path.size(); ++pos) {
    if (path[pos] != '%') {
      out += path[pos];
      continue;
    }
    // The length is tested first, which keeps the two look-ahead reads inside the path: in "Q%2"
    // the sign is at 1 and 3 - 1 = 2 is too few.
    if (path.size() - pos < 3 || hex_digit(path[pos + 1]) < 0 || hex_digit(path[pos + 2]) < 0)
      return std::unexpected(Error::xml_error("invalid percent-encoding in ItemPath"));
    // "%C3" gives 12 * 16 + 3 = 195, which may be just one byte of a longer character.
    out += static_cast<char>(hex_digit(path[pos + 1]) * 16 + hex_digit(path[pos + 2]));
    pos += 2;
  }
  // Only the whole result can be judged: "%C3%A9" is one valid character, yet neither of its bytes
  // is valid alone.
  if (!is_valid_utf8(out)) return std::unexpected(Error::xml_error("invalid UTF-8 in ItemPath"));
  return out;
}

// The first entry of these types whose value reads as a boolean decides.
bool first_recognised_flag(const std::vector<Entry>& entries,
                           std::initializer_list<std::string_view> types) {
  // The order of the entries decides, not the order of the names in types: "FillEnabled" with "l0"
  // ahead of "LoadEnabled" with "l1" gives false.
  for (const Entry& entry : entries) {
    if (!is_any_of(entry.type, types)) continue;
    if (std::optional<bool> flag = parse_entry_bool(entry.value)) return *flag;
  }
  return false;
}

// The first group entry decides, whatever its value; "s" is the string
// marker of entry values.
std::optional<std::string> group_of(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    if (!is_any_of(entry.type, {"querygroup", "querygrouppath", "querygroupid"})) continue;
    std::string_view value = trim(entry.value);
    if (!value.empty() && (value.front() == 's' || value.front() == 'S')) value.remove_prefix(1);
    // Unlike in first_recognised_flag, an empty value ends the search, so a later group entry is
    // not consulted.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

// Group ids become paths of names; an id the list does not resolve stays.
void name_query_groups(const QueryGroupPaths& paths, MashupMetadata& metadata) {
  if (paths.empty()) return;
  for (QueryMetadata& query : metadata.formulas) {
    if (!query.group_path) continue;
    // The keys of paths are lower-cased, so the lookup must be too; on a miss the query keeps its
    // id in the case it was written.
    if (const auto found = paths.find(ascii_lower(*query.group_path)); found != paths.end()) {
      query.group_path = found->second;
    }
  }
}

std::expected<QueryMetadata, Error> formula_metadata(const std::optional<std::string>& item_path,
                                                     const std::vector<Entry>& entries) {
  if (!item_path) return std::unexpected(Error::xml_error("Formula item missing ItemPath"));
  auto decoded = percent_decode(*item_path);
  if (!decoded) return std::unexpected(decoded.error());
  // The split comes after decoding and at the first slash, so "Section1/a%2Fb" gives the section
  // "Section1" and the name "a/b".
  const std::size_t slash = decoded->find('/');
  // A slash in last place passes and leaves an empty formula name.
  if (slash == std::string::npos || slash == 0)
    return std::unexpected(Error::xml_error("invalid ItemPath in metadata"));
  QueryMetadata query;
  query.section_name = decoded->substr(0, slash);
  query.formula_name = decoded->substr(slash + 1);
  // Moving has to wait until both halves are copied out, since it empties decoded.
  query.item_path = std::move(*decoded);
  query.group_path = group_of(entries);
  query.load_to_sheet = first_recognised_flag(entries, {"loadenabled", "fillenabled"});
  query.load_to_model = first_recognised_flag(
      entries, {"loadtodatamodel", "addedtodatamodel", "FillToDataModelEnabled"});
  // A query without any load entry has both flags false and so counts as connection only.
  query.is_connection_only = !query.load_to_sheet && !query.load_to_model;
  return query;
}

// The XML of a metadata section: the section itself when it starts (after
// white space) like a document, else the binary form's length-prefixed XML.
std::expected<std::string_view, Error> metadata_xml(std::span<const std::uint8_t> section) {
  const std::string_view bytes = as_chars(section);
  const std::size_t first = bytes.find_first_not_of(" \t\n\f\r");
  if (first != std::string_view::npos) {
    const std::string_view rest = bytes.substr(first);
    // A section with a UTF-16 mark is returned as it is, so that it fails the UTF-8 check in
    // parse_metadata instead of having a length read out of its text.
    if (rest.starts_with('<') || utf8_bom_size(rest) != 0 || rest.starts_with("\xFE\xFF") ||
        rest.starts_with("\xFF\xFE"))
      return bytes;
  }
  // The header is two 32-bit fields; the first, the version, is not looked at.
  if (section.size() < 8) return std::unexpected(Error::xml_error("metadata XML not found"));
  // Held in 64 bits because 8 + 0xFFFFFFFF would wrap to 7 in 32 bits and pass the test below.
  const std::uint64_t length = read_u32_le(section, 4);
  if (8 + length > section.size())
    return std::unexpected(Error::invalid_header("metadata length prefix invalid"));
  return bytes.substr(8, length);
}

}  // namespace

std::optional<bool> parse_entry_bool(std::string_view text) {
  text = trim(text);
  // One marker goes, and only after trimming: " l1 " becomes "1", while "ll1" becomes "l1" and
  // matches nothing. White space behind the marker is not trimmed.
  if (!text.empty() && (text.front() == 'l' || text.front() == 'L')) text.remove_prefix(1);
  for (std::string_view yes : {"1", "true", "yes"})
    if (equals_ignoring_ascii_case(text, yes)) return true;
  for (std::string_view no : {"0", "false", "no"})
    if (equals_ignoring_ascii_case(text, no)) return false;
  return std::nullopt;
}

Permissions read_permissions(std::span<const std::uint8_t> section) {
  const std::string_view bytes = as_chars(section);
  if (bytes.empty() || !is_valid_utf8(bytes)) return {};
  XmlPullReader reader(without_bom(bytes));
  // Filled apart from what the error paths return, so a failure late in the document cannot leak
  // values read before it.
  Permissions read;
  // The element a text belongs to: set by a start tag, cleared by an end tag.
  std::string_view current;
  // There is no stack: once a child element ends, further text of its parent is passed over until
  // another start tag.
  bool in_element = false;
  while (true) {
    auto event = reader.next();
    if (!event) return {};
    switch (*event) {
      case XmlEvent::Start:
        current = reader.local_name();
        in_element = true;
        break;
      case XmlEvent::End:
        in_element = false;
        break;
      // An element without content leaves current as it was, so the text after it still belongs to
      // the enclosing element.
      case XmlEvent::Empty:
        break;
      case XmlEvent::Text: {
        if (!in_element) break;
        auto text = event_text(reader);
        if (!text) return {};
        const std::string_view value = trim(*text);
        if (current == "FirewallEnabled") {
          // An unreadable value changes nothing, so the default or an earlier reading stands.
          if (auto flag = parse_entry_bool(value)) read.firewall_enabled = *flag;
        } else if (current == "CanEvaluateFuturePackages") {
          if (auto flag = parse_entry_bool(value)) read.can_evaluate_future_packages = *flag;
        } else if (current == "WorkbookGroupType" && !value.empty()) {
          read.workbook_group_type = std::string(value);
        }
        break;
      }
      case XmlEvent::Eof:
        return read;
    }
  }
}

std::expected<MashupMetadata, DataMashupError> parse_metadata(
    std::span<const std::uint8_t> section) {
  if (section.empty()) return MashupMetadata{};
  auto xml = metadata_xml(section);
  if (!xml) return std::unexpected(xml.error());
  // Checked before any parsing; percent_decode checks again because escapes can form new bytes.
  if (!is_valid_utf8(*xml)) return std::unexpected(Error::xml_error("metadata is not valid UTF-8"));
  // The binary form may carry no XML at all.
  if (without_bom(*xml).empty()) return MashupMetadata{};

  XmlPullReader reader(without_bom(*xml));
  MashupMetadata metadata;
  // Only the innermost open element matters, so wrapper elements are free.
  std::vector<std::string_view> open;
  std::optional<std::string> item_type, item_path;
  std::vector<Entry> entries;
  // The list of every group, in whichever item it sits; the first one counts.
  std::optional<std::string> group_list;
  // Shared by the start tag and the empty element, so both ways to write an Entry count alike.
  const auto add_entry = [&] {
    std::optional<Entry> entry = read_entry_attributes(reader);
    if (!entry) return;
    // The copy must precede the move below. Items of every type are searched, not just formulas.
    if (!group_list && equals_ignoring_ascii_case(entry->type, "QueryGroups")) group_list = entry->value;
    entries.push_back(std::move(*entry));
  };
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(Error::xml_error(event.error().message));
    switch (*event) {
      case XmlEvent::Start:
        open.push_back(reader.local_name());
        if (open.back() == "Item") {
          // Without this reset an item that lacks a path would silently take the one of the item
          // before it.
          item_type.reset();
          item_path.reset();
          entries.clear();
        } else if (open.back() == "Entry") {
          add_entry();
        }
        break;
      case XmlEvent::Empty:
        if (reader.local_name() == "Entry") add_entry();
        break;
      case XmlEvent::Text: {
        auto text = event_text(reader);
        if (!text) return std::unexpected(Error::xml_error(text.error().message));
        // The document is read with text trimmed, so white space alone is
        // no text at all.
        const std::string_view value = trim(*text);
        // An ItemPath holding only white space therefore stays unset, and a Formula item with one
        // fails as missing its path.
        if (open.empty() || value.empty()) break;
        if (open.back() == "ItemType") item_type = std::string(value);
        if (open.back() == "ItemPath") item_path = std::string(value);
        break;
      }
      case XmlEvent::End:
        // The item state stays until the next Item starts.
        if (reader.local_name() == "Item" && item_type == "Formula") {
          auto query = formula_metadata(item_path, entries);
          if (!query) return std::unexpected(query.error());
          metadata.formulas.push_back(std::move(*query));
        }
        if (!open.empty() && open.back() == reader.local_name()) open.pop_back();
        break;
      case XmlEvent::Eof:
        if (group_list) name_query_groups(read_query_group_paths(*group_list), metadata);
        return metadata;
    }
  }
}

}  // namespace gridlark
