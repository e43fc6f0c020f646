/*
 * Turns the shared string part of an xlsx package into pool ids in document order, so that an
 * item's position is the index by which cells refer to it. The scan hops from one '<' to the next,
 * with q just past the last construct, and one RootTracker sees the tags, the other constructs and
 * the text outside the root. read_shared_strings fetches the part, runs the scan and adds times
 * and size to an optional profile.
 */
#include "core/src/excel_open_xml/shared_strings.h"

#include <string>

#include "core/src/grid_parser/cell_text.h"
#include "core/src/xml/markup_lexer.h"
#include "core/src/xml/root_tracker.h"

namespace gridlark {
namespace {

using xml::Markup;
using xml::npos;

constexpr std::string_view kPart = "xl/sharedStrings.xml";

}  // namespace

std::expected<std::vector<StringId>, GridParseError> scan_shared_strings(std::string_view b,
                                                                         StringPool& pool) {
  std::vector<StringId> table;
  std::string text;
  bool in_si = false;
  xml::RootTracker root;
  std::size_t q = 0;
  while (true) {
    const std::size_t p = xml::find_byte(b, q, '<');
    // Text is checked only while the root element is not open. This comes before the end-of-input
    // test, so that text after the last tag is checked too.
    if (!root.open()) {
      std::size_t at = 0;
      if (const char* bad = root.text(b, q, p == npos ? b.size() : p, at)) {
        return xml_failure(b, at, bad);
      }
    }
    if (p == npos) break;
    const Markup kind = xml::classify_markup(b, p);
    if (kind != Markup::Tag) {
      const std::size_t end = xml::construct_end(b, p, kind);
      if (end == npos) {
        switch (kind) {
          case Markup::Comment: return xml_failure(b, p, "unterminated XML comment in sharedStrings");
          case Markup::ProcessingInstruction:
            return xml_failure(b, p, "unterminated XML processing instruction in sharedStrings");
          case Markup::Cdata: return xml_failure(b, p, "unterminated CDATA section in sharedStrings");
          default: return xml_failure(b, p, "unterminated declaration in sharedStrings");
        }
      }
      if (const char* bad = root.construct(kind)) return xml_failure(b, p, bad);
      q = end;
      continue;
    }
    xml::TagToken tag;
    switch (xml::lex_tag(b, p, tag)) {
      case xml::TagFault::Malformed: return xml_failure(b, p, "malformed XML tag in sharedStrings");
      case xml::TagFault::Unterminated: return xml_failure(b, p, "unterminated XML tag in sharedStrings");
      case xml::TagFault::None: break;
    }
    q = tag.gt + 1;
    const std::string_view name = tag.name(b);
    if (const char* bad = tag.is_end ? root.end_tag(name) : root.start_tag(name, tag.self_closing)) {
      return xml_failure(b, p, bad);
    }
    const std::string_view local = xml::local_name(name);
    if (local == "si") {
      if (tag.is_end) {
        if (in_si) table.push_back(pool.intern(text));
        in_si = false;
      } else if (tag.self_closing) {
        // An empty item still takes a slot: with the items a, empty, b, dropping it would move b
        // from index 2 to index 1.
        table.push_back(0);
      } else {
        text.clear();
        in_si = true;
      }
    } else if (local == "t" && in_si && !tag.is_end && !tag.self_closing) {
      auto resume = read_t_content(b, q, {}, true, "invalid UTF-8 in shared string text: ", text);
      if (!resume) return std::unexpected(resume.error());
      // Scanning resumes where the text reader stopped, so the text is not searched again for
      // tags.
      q = *resume;
    }
  }
  // An item left open is reported ahead of the root's own end check, which could otherwise answer
  // first.
  if (in_si) return xml_failure(b, b.size(), "unexpected EOF while reading <si>");
  if (const char* bad = root.at_end()) return xml_failure(b, b.size(), bad);
  return table;
}

std::expected<std::vector<StringId>, PackageError> read_shared_strings(ZipContainer& container,
                                                                       StringPool& pool,
                                                                       OpenWorkbookProfile* profile) {
  const auto read_start = ProfileClock::now();
  auto bytes = container.read_part_limited(kPart);
  // The time is added before the error test, so a failed read counts too; the size is added only
  // after a successful one.
  if (profile) add_saturating(profile->shared_strings_read_ms, elapsed_ms(read_start));
  if (!bytes) {
    // A workbook may have no shared texts and so no such part, which gives an empty table; other
    // container errors are passed on.
    if (bytes.error().kind == ContainerError::Kind::FileNotFound) return std::vector<StringId>{};
    return std::unexpected(PackageError(std::move(bytes.error())));
  }
  if (profile) add_saturating(profile->shared_strings_bytes, bytes->size());
  const auto parse_start = ProfileClock::now();
  auto table = scan_shared_strings(*bytes, pool);
  if (profile) add_saturating(profile->shared_strings_parse_ms, elapsed_ms(parse_start));
  if (!table) return std::unexpected(grid_error_to_package_error(table.error(), kPart));
  return std::move(*table);
}

}  // namespace gridlark
