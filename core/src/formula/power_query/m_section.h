// Splitting an M section document ("Formulas/Section1.m") into its shared
// members: the name of each and the M text of its expression.
//
// The splitter is line based and shallow. It finds the header line
// ("section Name;"), then every line that begins with `shared`, reads the
// member name and collects the expression up to its terminating ";". Only
// that search knows enough of M to skip text literals, quoted identifiers and
// comments, so a ";" inside `[Delimiter=";"]` does not cut the member.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark {

struct SectionMember {
  std::string section_name;
  // For a quoted name, the text between the quotes with "" made one ".
  std::string member_name;
  // After the "=", up to the terminating ";", trimmed; may be empty.
  std::string expression;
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
// Example: parse_section_members("section S;\nshared Q = 1;") gives
// {"S", "Q", "1", true}.
[[nodiscard]] std::expected<std::vector<SectionMember>, SectionParseError> parse_section_members(
    std::string_view text);

}  // namespace gridlark
