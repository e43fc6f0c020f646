#include "cli/src/output/error_chain.h"

#include "cli/src/output/control_escape.h"
#include "cli/src/output/std_streams.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

std::string CliError::display() const {
  std::string out;
  std::string_view shown;  // the text of the last link written
  for (const Link& link : links_) {
    if (!shown.empty() && shown.find(link.text) != std::string_view::npos) continue;
    if (!out.empty()) out += ": ";
    out += link.text;
    shown = link.text;
  }
  return out;
}

std::string error_line_text(const CliError& error) {
  // Paths and reader messages quote the input: escaped. The tool's own
  // two-line text keeps its line break.
  const std::string display = error.display();
  const std::string_view text = display;
  std::string out = "Error: ";
  std::size_t from = 0;
  while (true) {
    const std::size_t own = text.find(kNoDataMashupText, from);
    append_escaped_controls(out, text.substr(from, own == std::string_view::npos ? own : own - from));
    if (own == std::string_view::npos) break;
    out += kNoDataMashupText;
    from = own + kNoDataMashupText.size();
  }
  out += '\n';
  return out;
}

void print_error_line(const CliError& error) { write_stderr(error_line_text(error)); }

}  // namespace gridlark
