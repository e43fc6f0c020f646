#include "core/src/formula/power_query/m_section.h"

#include <optional>

#include "core/src/formula/power_query/internal/white_space.h"
#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

using detail::trim;
using detail::trim_start;

bool is_name_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}

bool all_name_chars(std::string_view text) {
  for (char ch : text)
    if (!is_name_char(ch)) return false;
  return true;
}

// Lines split at line feeds; a carriage return just before a line feed is
// dropped; the text after the last line feed is a line only when not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    std::string_view line = text.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

// Finds the ";" that ends a member, outside text literals ("..." with ""
// inside, which also covers #"..."), line comments and block comments. The
// state lasts across the chunks of one member, which arrive line by line.
class SemicolonScanner {
 public:
  // The offset in `chunk` of the terminating ";", if it holds one.
  std::optional<std::size_t> scan(std::string_view chunk) {
    for (std::size_t pos = 0; pos < chunk.size(); ++pos) {
      const char ch = chunk[pos];
      switch (state_) {
        case State::Code:
          if (ch == ';') return pos;
          if (ch == '"') {
            state_ = State::Text;
          } else if (ch == '/' && pos + 1 < chunk.size() && chunk[pos + 1] == '/') {
            state_ = State::LineComment;
            ++pos;
          } else if (ch == '/' && pos + 1 < chunk.size() && chunk[pos + 1] == '*') {
            state_ = State::BlockComment;
            ++pos;
          }
          break;
        case State::Text:
          // A doubled quote leaves the literal and enters it again at once.
          if (ch == '"') state_ = State::Code;
          break;
        case State::LineComment:
          if (ch == '\n') state_ = State::Code;
          break;
        case State::BlockComment:
          if (ch == '*' && pos + 1 < chunk.size() && chunk[pos + 1] == '/') {
            state_ = State::Code;
            ++pos;
          }
          break;
      }
    }
    return std::nullopt;
  }

 private:
  enum class State : std::uint8_t { Code, Text, LineComment, BlockComment };
  State state_ = State::Code;
};

// The name at the front of `rest` (after `shared` and white space); `rest` is
// left after the name.
std::expected<std::string, SectionParseError> read_member_name(std::string_view& rest) {
  if (rest.starts_with("#\"")) {
    std::string name;
    std::size_t pos = 2;
    while (true) {
      if (pos >= rest.size()) return std::unexpected(SectionParseError::InvalidMemberSyntax);
      if (rest[pos] == '"') {
        if (pos + 1 < rest.size() && rest[pos + 1] == '"') {
          name += '"';
          pos += 2;
          continue;
        }
        rest.remove_prefix(pos + 1);
        return name;
      }
      name += rest[pos++];
    }
  }
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '=' && detail::white_space_at(rest, end) == 0) ++end;
  const std::string_view name = rest.substr(0, end);
  if (name.empty() || !all_name_chars(name))
    return std::unexpected(SectionParseError::InvalidMemberSyntax);
  rest.remove_prefix(end);
  return std::string(name);
}

}  // namespace

std::string_view section_parse_error_display(SectionParseError error) {
  switch (error) {
    case SectionParseError::MissingSectionHeader:
      return "missing section header";
    case SectionParseError::InvalidSectionHeader:
      return "invalid section header";
    case SectionParseError::InvalidMemberSyntax:
      return "invalid member syntax";
  }
  return "invalid member syntax";
}

std::expected<std::vector<SectionMember>, SectionParseError> parse_section_members(
    std::string_view text) {
  text.remove_prefix(utf8_bom_size(text));
  const std::vector<std::string_view> lines = split_lines(text);
  std::size_t next = 0;

  std::optional<std::string_view> header;
  while (next < lines.size()) {
    const std::string_view line = trim(lines[next++]);
    if (line.size() < 7 || line.starts_with("//") || !line.starts_with("section")) continue;
    header = line;
    break;
  }
  if (!header) return std::unexpected(SectionParseError::MissingSectionHeader);
  std::string_view rest = header->substr(7);
  if (!rest.empty() && detail::white_space_at(rest, 0) == 0)
    return std::unexpected(SectionParseError::InvalidSectionHeader);
  rest = trim_start(rest);
  if (rest.empty() || !rest.ends_with(';'))
    return std::unexpected(SectionParseError::InvalidSectionHeader);
  rest.remove_suffix(1);
  const std::string_view section = trim(rest);
  if (section.empty() || detail::contains_white_space(section) || !all_name_chars(section))
    return std::unexpected(SectionParseError::InvalidSectionHeader);

  std::vector<SectionMember> members;
  while (next < lines.size()) {
    const std::string_view line = trim(lines[next++]);
    if (line.size() < 6 || line.starts_with("//") || !line.starts_with("shared")) continue;
    std::string_view rest_of_line = line.substr(6);
    if (rest_of_line.empty() || detail::white_space_at(rest_of_line, 0) == 0)
      return std::unexpected(SectionParseError::InvalidMemberSyntax);
    rest_of_line = trim_start(rest_of_line);
    auto name = read_member_name(rest_of_line);
    if (!name) return std::unexpected(name.error());
    const std::size_t equals = rest_of_line.find('=');
    if (equals == std::string_view::npos || !trim(rest_of_line.substr(0, equals)).empty())
      return std::unexpected(SectionParseError::InvalidMemberSyntax);

    // The end is found first and the text copied at most once: a member's text may
    // be megabytes long. Lines join with a line feed, which can neither end
    // the member nor change what the characters around it start.
    SemicolonScanner scanner;
    const std::string_view first = rest_of_line.substr(equals + 1);
    const std::size_t first_line = next;
    std::optional<std::size_t> semicolon = scanner.scan(first);
    std::size_t length = first.size();
    while (!semicolon) {
      if (next >= lines.size()) return std::unexpected(SectionParseError::InvalidMemberSyntax);
      const std::string_view line = lines[next++];
      (void)scanner.scan("\n");
      if (auto found = scanner.scan(line)) semicolon = length + 1 + *found;
      length += 1 + line.size();
    }
    // A text of whole lines that follow one another in the document, each
    // after one line feed, is there as it is read: it is viewed, not copied.
    bool in_place = true;
    for (std::size_t line = first_line, end = static_cast<std::size_t>(first.data() - text.data()) + first.size();
         in_place && line < next; ++line) {
      in_place = lines[line].data() == text.data() + end + 1;
      end += 1 + lines[line].size();
    }
    if (in_place) {
      members.push_back(SectionMember{std::string(section), std::move(*name),
                                      SectionText::viewing(trim(std::string_view(first.data(), *semicolon))), true});
      continue;
    }
    std::string buffer;
    buffer.reserve(length);
    buffer += first;
    for (std::size_t line = first_line; line < next; ++line) {
      buffer += '\n';
      buffer += lines[line];
    }
    buffer.resize(*semicolon);
    // Trimmed in place: a member's text may be megabytes long.
    const std::string_view kept = trim(buffer);
    const std::size_t kept_begin = static_cast<std::size_t>(kept.data() - buffer.data());
    const std::size_t kept_size = kept.size();
    buffer.erase(0, kept_begin);
    buffer.resize(kept_size);
    members.push_back(SectionMember{std::string(section), std::move(*name), std::move(buffer), true});
  }
  return members;
}

}  // namespace gridlark
