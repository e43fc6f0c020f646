// Texts that come from a project folder (file names, reader messages that
// quote them) made safe for a terminal: every control character of C0, DEL
// and C1 is written as an escape, so a file name can neither forge report
// lines nor send commands to the terminal. Tab, carriage return and line
// feed become \t, \r and \n, the others \u{1b} style (lower-case hex).
#pragma once

#include <string>
#include <string_view>

namespace gridlark {

// `text` must be valid UTF-8 (C1 characters are found as code points).
// Example: escape_control_characters("a\x1b[2Jb") == "a\\u{1b}[2Jb".
[[nodiscard]] std::string escape_control_characters(std::string_view text);

}  // namespace gridlark
