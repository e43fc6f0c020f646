/*
 * Turns the bytes of the workbook part into sheet entries and named ranges, each in its own
 * forward pass of a pull reader. The sheet pass has to run first, because the name pass uses
 * `localSheetId` as an index into the vector that the sheet pass returned. Both passes stop at the
 * first error and give it a position in the bytes. Names appended and strings interned before an
 * error in the second pass stay where they are.
 */
#include "core/src/readers/excel_open_xml/workbook_part.h"

#include <fmt/format.h>

#include "core/src/model/common/utf8.h"
#include "core/src/readers/xml/entity_decoder.h"
#include "core/src/readers/xml/pull_reader.h"

namespace gridlark {
namespace {

// An optional "+" and one or more ASCII digits that fit `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  // Only one sign is taken off: "+" alone is then empty, and the second sign of "++1" fails the
  // digit test.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so `value` cannot wrap. With a maximum of 4294967295 and
    // `value` at 429496729, a digit 5 gives the limit 429496729 and passes; a digit 6 gives
    // 429496728 and is refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Trims Unicode white space from valid UTF-8.
std::string_view trim_unicode(std::string_view s) {
  // The lead byte alone decides the length and the following bytes are read without a bounds
  // check, which is why the input must be valid UTF-8. The bytes C2 A0 give (2 << 6) | 0x20 =
  // 0xA0, a no-break space.
  auto decode = [&](std::size_t at, std::size_t& len) -> char32_t {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return len = 1, c;
    if (c < 0xe0) return len = 2, ((c & 0x1f) << 6) | (s[at + 1] & 0x3f);
    if (c < 0xf0) return len = 3, ((c & 0x0f) << 12) | ((s[at + 1] & 0x3f) << 6) | (s[at + 2] & 0x3f);
    return len = 4, ((c & 0x07) << 18) | ((s[at + 1] & 0x3f) << 12) | ((s[at + 2] & 0x3f) << 6) |
                        (s[at + 3] & 0x3f);
  };
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  // One forward walk finds both ends: `begin` is set at the first character that is not a space,
  // and `end` moves past each later one, so inner spaces stay. Text of spaces alone never sets
  // `seen` and gives an empty view.
  for (std::size_t at = 0; at < s.size();) {
    std::size_t len = 1;
    const bool space = is_unicode_space(decode(at, len));
    if (!space) {
      if (!seen) begin = at;
      seen = true;
      end = at + len;
    }
    at += len;
  }
  return seen ? s.substr(begin, end - begin) : std::string_view();
}

// Open elements inside `definedNames`: the root and `definedNames` itself.
constexpr std::size_t kNamesDepth = 2;

}  // namespace

std::string quote_sheet_name(std::string_view name) {
  if (name.find_first_of(" !'(),;[]") == std::string_view::npos) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::expected<std::vector<SheetEntry>, GridParseError> read_workbook_sheets(std::string_view bytes) {
  std::vector<SheetEntry> entries;
  XmlPullReader reader(bytes);
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(reader_error_at(bytes, event.error()));
    if (*event == XmlEvent::Eof) return entries;
    if ((*event != XmlEvent::Start && *event != XmlEvent::Empty) ||
        reader.local_name() != "sheet") {
      continue;
    }
    SheetEntry entry;
    bool named = false;
    for (const XmlAttribute& a : reader.attributes()) {
      if (a.name != "name" && a.name != "r:id" && a.name != "sheetId") continue;
      auto value = reader.attribute(a.name);
      if (!value) return std::unexpected(reader_error_at(bytes, value.error()));
      if (a.name == "name") {
        entry.name = std::move(**value);
        named = true;
      } else if (a.name == "r:id") {
        entry.relationship_id = std::move(**value);
      } else if (auto id = parse_unsigned(**value, 0xffffffffu)) {
        // The limit passed to parse_unsigned is the largest 32-bit value, so the cast loses
        // nothing.
        entry.sheet_id = static_cast<std::uint32_t>(*id);
      } else {
        // A `sheetId` that is no number, or too large, leaves the id empty and the sheet is still
        // listed.
        entry.sheet_id.reset();
      }
    }
    // `named` records that the attribute was there, not that it held text, so a sheet with an
    // empty name is kept.
    if (named) entries.push_back(std::move(entry));
  }
}

std::expected<void, GridParseError> read_defined_names(std::string_view bytes,
                                                       const std::vector<SheetEntry>& sheets,
                                                       StringPool& pool,
                                                       std::vector<NamedRange>& named_ranges) {
  XmlPullReader reader(bytes);
  // Only the children of the root's own `definedNames` are names: an
  // extension list may hold `definedName` elements of its own (x14 entries
  // describe the arguments of add-in functions).
  bool in_names = false;
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(reader_error_at(bytes, event.error()));
    if (*event == XmlEvent::Eof) return {};
    if (*event == XmlEvent::End) {
      // At an End event the closed element no longer counts: the end of a `definedName` leaves
      // depth 2 and keeps the flag, while the end of `definedNames` leaves 1 and clears it.
      if (reader.depth() < kNamesDepth) in_names = false;
      continue;
    }
    if (*event == XmlEvent::Start && reader.depth() == kNamesDepth &&
        reader.local_name() == "definedNames") {
      in_names = true;
      continue;
    }
    // After a Start event the element counts among the open ones; after an
    // Empty event it does not.
    const std::size_t depth = reader.depth() - (*event == XmlEvent::Start ? 1 : 0);
    if (!in_names || depth != kNamesDepth || (*event != XmlEvent::Start && *event != XmlEvent::Empty) ||
        reader.local_name() != "definedName") {
      continue;
    }
    auto name = reader.attribute("name");
    if (!name) return std::unexpected(reader_error_at(bytes, name.error()));
    auto local = reader.attribute("localSheetId");
    if (!local) return std::unexpected(reader_error_at(bytes, local.error()));
    // Tested after both attributes have been read, so a fault in reading `localSheetId` is
    // reported ahead of a missing name.
    if (!*name) return std::unexpected(missing_name_attribute_error(bytes, reader.position()));
    std::optional<std::uint64_t> sheet_index;
    // The full 64-bit range is allowed so that a large index reaches the bounds check below and is
    // reported there. Text that is no number leaves the index empty, and the name is then treated
    // as one for the whole workbook.
    if (*local) sheet_index = parse_unsigned(**local, ~std::uint64_t{0});

    // Stays empty for a self-closing `definedName`, which is still appended, with an empty
    // reference.
    std::string reference;
    if (*event == XmlEvent::Start) {
      // The content between the tags, markup included, decoded like an
      // attribute value.
      const std::size_t begin = reader.position();
      std::size_t end = begin;
      // Counts the `definedName` itself, unlike the outer `depth` that it hides. The loop
      // therefore runs until the element's own end tag, and the end tags of nested elements do not
      // stop it.
      const std::size_t depth = reader.depth();
      while (reader.depth() >= depth) {
        const std::size_t before = reader.position();
        auto inner = reader.next();
        if (!inner) return std::unexpected(reader_error_at(bytes, inner.error()));
        // `before` is where the reader stood ahead of the closing tag, so the end tag stays out of
        // the content.
        if (*inner == XmlEvent::End && reader.depth() < depth) end = before;
      }
      const std::string_view content = bytes.substr(begin, end - begin);
      // This check must come before trim_unicode, which relies on valid UTF-8.
      if (auto bad = utf8_error(content)) {
        return std::unexpected(reader_error_at(bytes, reader.position(), *bad));
      }
      auto decoded = decode_entities(content);
      if (!decoded) {
        return std::unexpected(reader_error_at(bytes, reader.position(), decoded.error().message));
      }
      // Trimming follows decoding, so a space written as a character reference at either end goes
      // too.
      reference = std::string(trim_unicode(*decoded));
    }

    std::optional<StringId> scope;
    std::string qualified = **name;
    if (sheet_index) {
      if (*sheet_index >= sheets.size()) {
        return std::unexpected(reader_error_at(
            bytes, reader.position(),
            fmt::format("definedName localSheetId {} out of bounds (sheets={})", *sheet_index,
                        sheets.size())));
      }
      const std::string& sheet_name = sheets[*sheet_index].name;
      scope = pool.intern(sheet_name);
      // A name "Tax" local to the sheet "My Sheet" is interned as "'My Sheet'!Tax"; without a
      // sheet index it stays "Tax".
      qualified = quote_sheet_name(sheet_name) + "!" + **name;
    }
    const StringId name_id = pool.intern(qualified);
    const StringId refers_to = pool.intern(reference);
    named_ranges.push_back(NamedRange{scope, name_id, refers_to});
  }
}

}  // namespace gridlark
