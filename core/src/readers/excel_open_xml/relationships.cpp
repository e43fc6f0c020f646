/*
 * Reads relationship parts and turns their targets into archive part paths. One walk over the XML
 * finds the Relationship elements and hands their decoded attributes to a callback; each reader
 * differs only in what its callback keeps. The workbook and package readers first fetch the bytes
 * from the container, and the path functions then work on plain strings without checking that a
 * part exists. A parse error discards whatever the callback had already gathered.
 */
#include "core/src/readers/excel_open_xml/relationships.h"

#include <fmt/format.h>

#include "core/src/readers/xml/pull_reader.h"

namespace gridlark {
namespace {

// An attribute that is not written stays nullopt, which callers tell apart from one that is
// present but empty.
struct RelationshipAttrs {
  std::optional<std::string> id;
  std::optional<std::string> type;
  std::optional<std::string> target;
};

constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// The prefixes declared on the open elements, innermost last, each with
// whether it names the relationships namespace.
class PrefixScopes {
 public:
  // At a Start or Empty event of an element at `depth` (1 for the root),
  // before its name is asked.
  void enter(const XmlPullReader& reader, std::size_t depth) {
    for (const XmlAttribute& a : reader.attributes()) {
      if (!a.name.starts_with("xmlns:")) continue;
      // Dropping the six characters of "xmlns:" leaves the prefix, so "xmlns:ns0" is stored as
      // "ns0". Declarations for other namespaces are stored too, since they can hide an outer one
      // of the same prefix.
      declared_.push_back({depth, a.name.substr(6), a.raw_value == kRelationshipsNamespace});
    }
  }
  // When the element at `depth` + 1 has ended.
  void leave(std::size_t depth) {
    while (!declared_.empty() && declared_.back().depth > depth) declared_.pop_back();
  }
  // Whether `name` is a Relationship element: unprefixed, or under a prefix
  // declared for the relationships namespace.
  bool is_relationship(std::string_view name) const {
    if (name == "Relationship") return true;
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "Relationship") return false;
    const std::string_view prefix = name.substr(0, colon);
    // The search runs from the innermost declaration outwards and stops at the first match. If the
    // root binds "a" to the relationships namespace and a nested element binds "a" elsewhere,
    // names inside that element do not count.
    for (auto it = declared_.rbegin(); it != declared_.rend(); ++it) {
      if (it->prefix == prefix) return it->relationships;
    }
    return false;
  }

 private:
  struct Declared {
    std::size_t depth;
    std::string_view prefix;
    bool relationships;
  };
  // Depths never decrease from front to back, because entries are added as elements open. leave()
  // relies on this when it pops from the back until it meets an entry that is still open.
  std::vector<Declared> declared_;
};

// Calls f(attrs) for every Relationship element, attributes decoded.
template <class F>
std::expected<void, GridParseError> for_each_relationship(std::string_view bytes, F&& f) {
  XmlPullReader reader(bytes);
  PrefixScopes scopes;
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(reader_error_at(bytes, event.error()));
    if (*event == XmlEvent::Eof) return {};
    // At an End event the reader's depth is already that of the parent, so this drops the
    // declarations of the element just closed.
    if (*event == XmlEvent::End) scopes.leave(reader.depth());
    if (*event != XmlEvent::Start && *event != XmlEvent::Empty) continue;
    const bool empty = *event == XmlEvent::Empty;
    // For an Empty event the depth does not include the element itself, hence the + 1: an empty
    // child of the root is seen at depth 1 but recorded at 2.
    scopes.enter(reader, empty ? reader.depth() + 1 : reader.depth());
    const bool relationship = scopes.is_relationship(reader.name());
    // An empty element gets no End event of its own, so its declarations are dropped here. This
    // has to follow the name check, which may need them, and precede the continue, or they would
    // leak to the following siblings.
    if (empty) scopes.leave(reader.depth());
    if (!relationship) continue;
    RelationshipAttrs attrs;
    for (auto [name, slot] : {std::pair{"Id", &attrs.id}, std::pair{"Type", &attrs.type},
                              std::pair{"Target", &attrs.target}}) {
      auto value = reader.attribute(name);
      // A value that cannot be decoded ends the whole walk with an error; the element is not
      // skipped.
      if (!value) return std::unexpected(reader_error_at(bytes, value.error()));
      *slot = std::move(*value);
    }
    f(std::move(attrs));
  }
}

// Decodes the UTF-8 character at `at`; invalid bytes count as one
// non-space character.
char32_t char_at(std::string_view s, std::size_t at, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[at]);
  auto cont = [&](std::size_t k) {
    return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) & 0x3f : 0;
  };
  if (c < 0x80) return len = 1, c;
  // For example the bytes C2 A0 give (2 << 6) | 0x20 = 0xA0, the no-break space.
  if ((c & 0xe0) == 0xc0) return len = 2, ((c & 0x1f) << 6) | cont(1);
  if ((c & 0xf0) == 0xe0) return len = 3, ((c & 0x0f) << 12) | (cont(1) << 6) | cont(2);
  if ((c & 0xf8) == 0xf0) {
    return len = 4, ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  }
  return len = 1, 0xfffd;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(char_at(s, begin, len))) break;
    begin += len;
  }
  // Walk forward to find where the trailing run of spaces starts.
  std::size_t end = begin;
  // Scanning forward lets each character be decoded from its lead byte. `end` moves only past
  // non-space characters, so for " a b " begin is 1 and end is 4, which keeps the inner space.
  // With nothing but spaces, end stays at begin and the result is empty.
  for (std::size_t at = begin; at < s.size();) {
    std::size_t len = 1;
    const bool space = is_unicode_space(char_at(s, at, len));
    at += len;
    if (!space) end = at;
  }
  return s.substr(begin, end - begin);
}

std::string_view strip_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

}  // namespace

std::expected<RelationshipMap, GridParseError> parse_relationships(std::string_view bytes) {
  RelationshipMap map;
  auto r = for_each_relationship(bytes, [&](RelationshipAttrs a) {
    // Elements lacking an id or a target are passed over without an error.
    if (a.id && a.target) map.insert_or_assign(std::move(*a.id), std::move(*a.target));
  });
  if (!r) return std::unexpected(r.error());
  return map;
}

std::expected<std::vector<std::string>, GridParseError> find_drawing_relationship(
    std::string_view bytes) {
  std::vector<std::string> targets;
  auto r = for_each_relationship(bytes, [&](RelationshipAttrs a) {
    if (a.type && a.target && a.type->find("drawing") != std::string::npos) {
      targets.push_back(std::move(*a.target));
    }
  });
  if (!r) return std::unexpected(r.error());
  return targets;
}

std::expected<WorkbookRelationships, PackageError> read_workbook_relationships(
    ZipContainer& container, OpenWorkbookProfile* profile, std::string_view rels_part) {
  const auto read_start = ProfileClock::now();
  auto bytes = container.read_package_part(rels_part);
  // The time is added before the result is looked at, so a failed read is counted too.
  if (profile) add_saturating(profile->workbook_rels_read_ms, elapsed_ms(read_start));
  if (!bytes) {
    // A workbook without this part is accepted and has no relationships; other container errors
    // are passed on.
    if (bytes.error().kind == ContainerError::Kind::FileNotFound) return WorkbookRelationships{};
    return std::unexpected(PackageError(std::move(bytes.error())));
  }
  if (profile) add_saturating(profile->workbook_rels_bytes, bytes->size());

  const auto parse_start = ProfileClock::now();
  WorkbookRelationships rels;
  auto r = for_each_relationship(*bytes, [&](RelationshipAttrs a) {
    if (!a.id || !a.type || !a.target) return;
    // Worksheets are matched by a substring and tested first, the other kinds by how the type
    // ends. A type that matches none of them is ignored.
    if (a.type->find("worksheet") != std::string::npos) {
      rels.worksheets.insert_or_assign(std::move(*a.id), std::move(*a.target));
    } else if (a.type->ends_with("/chartsheet")) {
      // Only the kind is kept for these sheets; their target is not stored.
      rels.other_sheets.insert_or_assign(std::move(*a.id), SheetKind::Chart);
    } else if (a.type->ends_with("/dialogsheet")) {
      rels.other_sheets.insert_or_assign(std::move(*a.id), SheetKind::Other);
    } else if (a.type->ends_with("acrosheet")) {  // xlMacrosheet, xlIntlMacrosheet
      rels.other_sheets.insert_or_assign(std::move(*a.id), SheetKind::Macro);
    }
  });
  // Added before the error check, so the time of a failed parse is counted as well.
  if (profile) add_saturating(profile->workbook_rels_parse_ms, elapsed_ms(parse_start));
  if (!r) return std::unexpected(grid_error_to_package_error(r.error(), rels_part));
  return rels;
}

std::optional<std::string> office_document_target(std::string_view rels_bytes) {
  std::optional<std::string> target;
  auto r = for_each_relationship(rels_bytes, [&](RelationshipAttrs a) {
    // The first match wins, but the walk still runs to the end, so malformed XML after it makes
    // the result none.
    if (!target && a.type && a.target && a.type->ends_with("/officeDocument")) {
      target = std::move(a.target);
    }
  });
  if (!r) return std::nullopt;
  return target;
}

std::optional<std::string> office_document_part(ZipContainer& container) {
  auto bytes = container.read_package_part("_rels/.rels");
  if (!bytes) return std::nullopt;
  const std::optional<std::string> target = office_document_target(*bytes);
  if (!target) return std::nullopt;
  // The empty source part has no folder, so the target resolves from the package root.
  return resolve_relationship_target("", *target);
}

std::expected<RelationshipMap, PackageError> read_worksheet_relationships(
    ZipContainer& container, OpenWorkbookProfile* profile) {
  auto rels = read_workbook_relationships(container, profile);
  if (!rels) return std::unexpected(rels.error());
  return std::move(rels->worksheets);
}

std::string worksheet_part_path(std::optional<std::string_view> relationship_id,
                                std::optional<std::uint32_t> sheet_id, std::size_t position,
                                const RelationshipMap& worksheet_relationships) {
  // An id the map does not hold falls through to the numbered name below. That name prefers the
  // sheet id: id 3 at position 1 gives sheet3.xml.
  if (relationship_id && !worksheet_relationships.empty()) {
    auto it = worksheet_relationships.find(std::string(*relationship_id));
    if (it != worksheet_relationships.end()) return resolve_xl_target(it->second);
  }
  const std::uint64_t n = sheet_id ? *sheet_id : position;
  return resolve_xl_target(fmt::format("xl/worksheets/sheet{}.xml", n));
}

std::string resolve_xl_target(std::string_view target) {
  const std::string_view rest = strip_leading_slashes(target);
  // The comparison is case-sensitive, so "XL/sheet.xml" becomes "xl/XL/sheet.xml".
  if (rest.starts_with("xl/")) return std::string(rest);
  return "xl/" + std::string(rest);
}

std::string resolve_relationship_target(std::string_view source_part, std::string_view target) {
  // Trimming comes first because the prefix tests below look at the first characters of the
  // target.
  const std::string_view t = trim_unicode_space(target);
  if (t.starts_with('/')) return normalize_part_path(t.substr(1));
  if (t.starts_with("xl/")) return normalize_part_path(t);
  const std::string_view base = strip_leading_slashes(source_part);
  const std::size_t slash = base.rfind('/');
  // A source part at the root has no folder to put in front.
  if (slash == std::string_view::npos) return normalize_part_path(t);
  return normalize_part_path(std::string(base.substr(0, slash)) + "/" + std::string(t));
}

std::string normalize_part_path(std::string_view path) {
  std::vector<std::string_view> stack;
  std::size_t begin = 0;
  // `<=` lets the last segment be handled when it is empty, as after a trailing "/" or in an empty
  // path; begin then passes the size and the loop ends.
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(begin, end - begin);
    if (segment == "..") {
      // At the root there is nothing to remove, so "a/../../b" gives "b".
      if (!stack.empty()) stack.pop_back();
    } else if (!segment.empty() && segment != ".") {
      stack.push_back(segment);
    }
    begin = end + 1;
  }
  std::string out;
  for (std::string_view segment : stack) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

std::string sheet_rels_path(std::string_view part) {
  const std::string_view p = strip_leading_slashes(part);
  const std::size_t slash = p.rfind('/');
  // A part at the root has its relationships in a top-level _rels folder.
  if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", p);
  return fmt::format("{}/_rels/{}.rels", p.substr(0, slash), p.substr(slash + 1));
}

}  // namespace gridlark
