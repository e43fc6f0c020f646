// Control characters of texts that come from an input, written as escapes
// before they reach a terminal: a sheet name, a cell text or a file name
// could otherwise forge report lines or send the terminal its own commands.
// Tab, carriage return and line feed become \t, \r and \n; every other C0
// character, DEL, the C1 characters (U+0080 to U+009F) and the bidirectional
// controls (U+202A to U+202E, U+2066 to U+2069), which can make a line read
// as another, become \u{1b} style escapes. Other bytes, backslashes
// included, pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace gridlark {

// Example: escape_controls("a\x1b[2Jb") == "a\\u{1b}[2Jb".
[[nodiscard]] std::string escape_controls(std::string_view text);

// The same, appended to `out`.
void append_escaped_controls(std::string& out, std::string_view text);

// One output line: `line` escaped, then a line feed.
[[nodiscard]] std::string escaped_line(std::string_view line);

}  // namespace gridlark
