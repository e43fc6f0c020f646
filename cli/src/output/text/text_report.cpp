/*
 * Writes a difference report as text to a byte writer. The operations are first grouped into
 * workbook, sheet, Power Query and model sections; non-empty groups are written in that order, and
 * the summary block closes the output. Input texts are escaped on their way out, and a failed
 * write ends the function and hands its error up through the callers. The summary counts
 * operations by their variant index, so it depends on the order of the alternatives in DiffOp.
 */
#include "cli/src/output/text/text_report.h"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/src/output/control_escape.h"
#include "cli/src/output/text/op_groups.h"
#include "cli/src/output/text/op_text_lines.h"
#include "cli/src/output/try_write.h"

namespace gridlark {
namespace {

// Writes the heading, the indented lines of the operations in the order given, and one blank line
// that separates the section from what follows.
std::expected<void, OutputError> write_section(ByteWriter& out, std::string_view heading,
                                               const std::vector<const DiffOp*>& ops, StringTable strings,
                                               DetailLevel detail) {
  // Lines hold the input's texts (names, cell texts, formulas): escaped, so
  // they cannot break a line or drive the terminal.
  GL_TRY_WRITE(out.write_all(escape_controls(heading)));
  GL_TRY_WRITE(out.write_all("\n"));
  for (const DiffOp* op : ops) {
    for (const std::string& line : format_op_text_lines(strings, *op, detail)) {
      // The indent joins the line before escaping, so line and line end go out in a single write.
      // A detail line already starts with two spaces and therefore ends up with four.
      GL_TRY_WRITE(out.write_all(escaped_line(fmt::format("  {}", line))));
    }
  }
  GL_TRY_WRITE(out.write_all("\n"));
  return {};
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive(std::string_view text) {
  return text.size() == 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace

std::string_view path_label(std::string_view path) {
  std::string_view trimmed = path;
  while (!trimmed.empty() && is_separator(trimmed.back())) trimmed.remove_suffix(1);
  // Either separator counts on any platform. "/abs/dir/" is trimmed to "/abs/dir", cut at index 4
  // and gives "dir".
  const std::size_t cut = trimmed.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
  const bool first_component = cut == std::string_view::npos;
  // Falls back to the path as typed, trailing separators included: "C:\" is trimmed to "C:",
  // recognised as a drive and returned whole. The result is a view into the argument.
  if (name.empty() || name == "." || name == ".." || (first_component && is_drive(name))) return path;
  return name;
}

std::expected<void, OutputError> write_text_summary(ByteWriter& out, const DiffReport& report) {
  // Variant ranges of the category lines, in the order they are written;
  // VBA modules, defined names and charts (14-22) count only in the total.
  struct Category {
    std::string_view label;
    std::size_t first;
    std::size_t last;
  };
  // Both bounds are inclusive indexes into DiffOp's alternatives. Inserting or moving an
  // alternative shifts the ranges after it, which must then be adjusted here.
  static constexpr std::array<Category, 7> kCategories = {{{"Sheet changes", 0, 2},
                                                           {"Row changes", 3, 6},
                                                           {"Column changes", 7, 8},
                                                           {"Block moves", 9, 12},
                                                           {"Cell edits", 13, 13},
                                                           {"Query changes", 23, 27},
                                                           {"Model changes", 28, 41}}};
  std::array<std::uint64_t, kDiffOpKindCount> per_variant{};
  for (const DiffOp& op : report.ops) ++per_variant[op.index()];

  GL_TRY_WRITE(out.write_all(fmt::format("---\nSummary:\n  Total changes: {}\n", std::uint64_t{report.ops.size()})));
  for (const Category& category : kCategories) {
    std::uint64_t count = 0;
    for (std::size_t variant = category.first; variant <= category.last; ++variant) count += per_variant[variant];
    if (count != 0) GL_TRY_WRITE(out.write_all(fmt::format("  {}: {}\n", category.label, count)));
  }
  GL_TRY_WRITE(out.write_all(report.complete ? "  Status: complete\n" : "  Status: INCOMPLETE (some changes may be missing)\n"));
  return {};
}

std::expected<void, OutputError> write_text_report(ByteWriter& out, const DiffReport& report,
                                                   std::string_view old_path, std::string_view new_path,
                                                   DetailLevel detail) {
  if (detail == DetailLevel::Summary) return write_text_summary(out, report);

  // escaped_line already ends its line, so the extra line feed makes the blank line below the
  // header, all in one write.
  GL_TRY_WRITE(out.write_all(
      escaped_line(fmt::format("Comparing: {} -> {}", path_label(old_path), path_label(new_path))) + "\n"));
  if (report.ops.empty()) {
    GL_TRY_WRITE(out.write_all("No differences found.\n"));
    // The summary still follows, because a report without operations can be incomplete and its
    // status line says so.
    return write_text_summary(out, report);
  }

  const OpGroups groups = group_ops(report);
  // StringTable is a reference type, so this binds to the report's table without copying it.
  const StringTable strings = report.strings;
  if (!groups.workbook.empty()) {
    GL_TRY_WRITE(write_section(out, "Workbook:", groups.workbook, strings, detail));
  }
  for (const auto& [sheet, ops] : groups.sheets) {
    GL_TRY_WRITE(write_section(out, fmt::format("Sheet \"{}\":", sheet), ops, strings, detail));
  }
  if (!groups.power_query.empty()) {
    GL_TRY_WRITE(write_section(out, "Power Query:", groups.power_query, strings, detail));
  }
  if (!groups.model.empty()) {
    GL_TRY_WRITE(write_section(out, "Model:", groups.model, strings, detail));
  }
  return write_text_summary(out, report);
}

}  // namespace gridlark
