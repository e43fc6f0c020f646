/*
 * Joins the links of an error into one line for standard error.
 */
#include "cli/src/error_chain.h"

#include "cli/src/output/std_streams.h"

namespace gridlark {

std::string CliError::display() const {
  std::string out;
  std::string_view shown;  // the text of the last link written
  for (const Link& link : links_) {
    // Compares with the last link written, so "x: y: z", "y: z", "z" gives only "x: y: z".
    if (!shown.empty() && shown.find(link.text) != std::string_view::npos) continue;
    if (!out.empty()) out += ": ";
    out += link.text;
    shown = link.text;
  }
  return out;
}

void print_error_line(const CliError& error) { write_stderr("Error: " + error.display() + "\n"); }

}  // namespace gridlark
