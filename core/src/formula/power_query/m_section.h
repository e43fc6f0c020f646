// Splitting an M section document ("Formulas/Section1.m") into its shared
// members: the name of each and the M text of its expression.
//
// The splitter is line based and shallow. It finds the header line
// ("section Name;"), then every line that begins with `shared`, reads the
// member name and collects the expression up to its terminating ";". Only
// that search knows enough of M to skip text literals, quoted identifiers and
// comments, so a ";" inside `[Delimiter=";"]` does not cut the member.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridlark {

// A member's M text: a view into the section document it was read from,
// which must outlive it, or its own copy where the document's text had to
// be rewritten (a line end of "\r\n", or white space at the end of the
// member's first line, followed by its line end, becomes one "\n"). A query's text may be megabytes long, and
// both sides of a diff hold their documents while the texts are compared.
class SectionText {
 public:
  SectionText() = default;
  // An owned copy.
  SectionText(std::string text) : owned_(std::move(text)) {}  // NOLINT: a text given by value is the owned kind
  static SectionText viewing(std::string_view text) {
    SectionText out;
    out.viewed_ = text;
    out.viewing_ = true;
    return out;
  }

  // Read afresh after a move: a short owned text moves with its holder.
  std::string_view view() const { return viewing_ ? viewed_ : std::string_view(owned_); }
  operator std::string_view() const { return view(); }  // NOLINT: read wherever a text is
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }

  // Against another text of any kind, this one included.
  template <class Text>
    requires std::convertible_to<const Text&, std::string_view>
  friend bool operator==(const SectionText& a, const Text& b) {
    return a.view() == std::string_view(b);
  }

 private:
  std::string owned_;
  std::string_view viewed_;
  bool viewing_ = false;
};

struct SectionMember {
  std::string section_name;
  // For a quoted name, the text between the quotes with "" made one ".
  std::string member_name;
  // After the "=", up to the terminating ";", trimmed; may be empty.
  SectionText expression;
  bool is_shared = true;

  friend bool operator==(const SectionMember&, const SectionMember&) = default;
};

enum class SectionParseError : std::uint8_t {
  MissingSectionHeader = 0,
  InvalidSectionHeader = 1,
  InvalidMemberSyntax = 2,
};

// "missing section header", "invalid section header", "invalid member syntax".
std::string_view section_parse_error_display(SectionParseError error);

// The shared members of `text` (UTF-8) in document order, possibly none.
// Errors end the call and no partial list is returned:
//  - MissingSectionHeader when no line begins with `section`;
//  - InvalidSectionHeader when that line is not `section`, white space, a
//    name of ASCII letters, digits and "_", and ";";
//  - InvalidMemberSyntax for a `shared` line without a valid name and "=",
//    or a member whose ";" never comes (also inside an unended literal or
//    comment).
// The expressions view `text` wherever it holds them as they are.
// Example: parse_section_members("section S;\nshared Q = 1;") gives
// {"S", "Q", "1", true}.
[[nodiscard]] std::expected<std::vector<SectionMember>, SectionParseError> parse_section_members(
    std::string_view text);

}  // namespace gridlark
