/*
 * Turns ids, numbers, cell values, enumeration values and query step differences into the short
 * texts that report lines are built from. Ids pass through bounds-checked lookups, so an id
 * outside the table gives a fallback text instead of an out-of-range read. A cell value is
 * dispatched on its kind to the number or quoting helper, and the edited pair and the key list
 * build on that same formatter. Enumeration names come from arrays indexed by the enumerator's
 * value, so their order has to follow the enumeration. No state is kept between calls; a returned
 * view points into the caller's string table or at constant text, so the table must outlive it.
 */
#include "cli/src/output/text/report_texts.h"

#include <array>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

// Whole numbers below this magnitude are shown without decimals; from here
// on a double no longer holds every integer exactly.
constexpr double kWholeNumberLimit = 1e15;

// Non-finite values leave first because the rest works on decimal digits. A fraction is printed
// with ten decimals and then trimmed: 2.5 becomes "2.5000000000" and ends as "2.5".
std::string number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Negative zero passes this test too and keeps its sign, giving "-0".
  if (std::fabs(x) < kWholeNumberLimit && x == std::trunc(x)) return fmt::format("{:.0f}", x);
  // fmt rounds the exact binary value to ten places, ties to even.
  std::string text = fmt::format("{:.10f}", x);
  while (text.ends_with('0')) text.pop_back();
  // The decimal point stops the zero trimming, so zeros of the whole part survive: 1e15 shrinks to
  // "1000000000000000." and loses just the point here, and 1e-11 goes from "0.0000000000" through
  // "0." to "0".
  if (text.ends_with('.')) text.pop_back();
  return text;
}

// Works byte by byte and changes ASCII characters alone, so multi-byte UTF-8 sequences pass
// through intact. The backslash is escaped as well, which keeps a literal backslash followed by n
// distinct from a line feed.
std::string quoted_text(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes may still make the string grow.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// A value past the end of the array gives "<unknown>". A negative value would too, because the
// cast to an unsigned index makes it very large.
template <std::size_t N, class E>
std::string_view enum_text(const std::array<std::string_view, N>& texts, E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? texts[index] : kUnknownText;
}

// The visitor has no catch-all, so a new kind of step change does not compile until it gets a text
// here. The lambdas must agree on one return type, which is why the constant "params" is wrapped
// in a std::string.
std::string step_change_text(const StepChange& change, StringTable strings) {
  return std::visit(
      Overloaded{
          [&](const StepRenamed& c) {
            return fmt::format("renamed {} -> {}", text_or_unknown(strings, c.from), text_or_unknown(strings, c.to));
          },
          [](const StepSourceRefsChanged& c) { return fmt::format("refs -{} +{}", c.removed.size(), c.added.size()); },
          [](const StepParamsChanged&) { return std::string("params"); },
      },
      change);
}

}  // namespace

std::string_view text_or_unknown(StringTable strings, StringId id) {
  return id < strings.size() ? std::string_view(strings[id]) : kUnknownText;
}

std::string_view text_or_none(StringTable strings, std::optional<StringId> id) {
  // The presence test has to come first, since it guards the dereference.
  return id && *id < strings.size() ? std::string_view(strings[*id]) : kNoneText;
}

// Formats the address in row 0 and cuts it at the first character that is not a letter: column 27
// gives "AB1" and then "AB".
std::string column_letter_text(std::uint32_t col) {
  std::string a1 = format_a1_address(0, col);
  std::size_t letters = 0;
  while (letters < a1.size() && ((a1[letters] >= 'A' && a1[letters] <= 'Z') || (a1[letters] >= 'a' && a1[letters] <= 'z'))) {
    ++letters;
  }
  a1.resize(letters);
  return a1;
}

std::string format_range_a1(std::uint32_t start_row, std::uint32_t start_col, std::uint32_t row_count,
                            std::uint32_t col_count) {
  // Both ends are inclusive, hence the minus one: start 1 with count 4 ends at index 4, which is
  // shown as row 5.
  const std::uint32_t end_row = start_row + row_count - 1;
  const std::uint32_t end_col = start_col + col_count - 1;
  return fmt::format("{}:{}", format_a1_address(start_row, start_col), format_a1_address(end_row, end_col));
}

std::string format_cell_value_text(const std::optional<CellValue>& value, StringTable strings) {
  if (!value) return "<empty>";
  switch (value->kind) {
    case ValueKind::Blank: return "<blank>";
    case ValueKind::Number: return number_text(value->number);
    case ValueKind::Text: return quoted_text(text_or_unknown(strings, value->id));
    case ValueKind::Bool: return value->boolean ? "TRUE" : "FALSE";
    // An error is written bare, without the quotes a text gets, and has its own fallback in place
    // of "<unknown>".
    case ValueKind::Error:
      return value->id < strings.size() ? std::string(strings[value->id]) : std::string("#ERROR");
  }
  // Reached when the kind holds none of the enumerators handled above.
  return "<empty>";
}

std::pair<std::string, std::string> edited_value_texts(const std::optional<CellValue>& from,
                                                       const std::optional<CellValue>& to, StringTable strings) {
  std::string from_text = format_cell_value_text(from, strings);
  std::string to_text = format_cell_value_text(to, strings);
  const auto finite_number = [](const std::optional<CellValue>& v) {
    return v && v->kind == ValueKind::Number && std::isfinite(v->number);
  };
  // The finite test matters because NaN compares unequal to itself and would otherwise enter this
  // branch. The last comparison leaves an unchanged number in its rounded form: 0.1 + 0.2 on both
  // sides stays "0.3".
  if (from_text == to_text && finite_number(from) && finite_number(to) && from->number != to->number) {
    // fmt's default form of a double is the shortest text that reads back
    // to it.
    from_text = fmt::format("{}", from->number);
    to_text = fmt::format("{}", to->number);
  }
  // Inside a braced return the locals are not moved implicitly, so the moves avoid two string
  // copies.
  return {std::move(from_text), std::move(to_text)};
}

std::string format_row_list(std::span<const std::uint32_t> rows) {
  std::string out;
  for (const std::uint32_t row : rows) {
    if (!out.empty()) out += ", ";
    // Widened before adding one, so the largest row index, 4294967295, prints as 4294967296
    // instead of wrapping to 0.
    out += fmt::format("{}", std::uint64_t{row} + 1);
  }
  return out;
}

std::string key_values_text(std::span<const std::optional<CellValue>> key, StringTable strings) {
  std::string out;
  for (const std::optional<CellValue>& cell : key) {
    // The element's address tells whether it is the first one, so the separator does not depend on
    // what has been written so far.
    if (&cell != key.data()) out += ", ";
    // Blank and absent cells are merged here, whereas format_cell_value_text would write "<blank>"
    // for the former. A key of blank and 7 becomes "<empty>, 7".
    if (cell && cell->kind != ValueKind::Blank) {
      out += format_cell_value_text(cell, strings);
    } else {
      out += "<empty>";
    }
  }
  return out;
}

std::string model_column_label(StringTable strings, StringId table, StringId name) {
  return fmt::format("{}.{}", text_or_unknown(strings, table), text_or_unknown(strings, name));
}

std::string relationship_label(StringTable strings, StringId from_table, StringId from_column, StringId to_table,
                               StringId to_column) {
  return fmt::format("{}[{}] -> {}[{}]", text_or_unknown(strings, from_table), text_or_unknown(strings, from_column),
                     text_or_unknown(strings, to_table), text_or_unknown(strings, to_column));
}

std::string model_object_label(StringTable strings, ModelObjectKind object, StringId table,
                               std::optional<StringId> name) {
  if (object == ModelObjectKind::Table) return fmt::format("Table \"{}\"", text_or_unknown(strings, table));
  // The table id plays no part in this label, and a kind other than Table is worded as a measure.
  return fmt::format("Measure \"{}\"", name ? text_or_unknown(strings, *name) : kUnknownText);
}

std::string_view query_change_kind_display_text(QueryChangeKind kind) {
  // The position of a text is its enumerator's value, so a change to the enumeration's order must
  // be repeated here; the same holds for the arrays in the functions below.
  static constexpr std::array<std::string_view, 3> kTexts = {"semantic change", "formatting only", "renamed"};
  return enum_text(kTexts, kind);
}

std::string_view query_metadata_field_display_text(QueryMetadataField field) {
  static constexpr std::array<std::string_view, 4> kTexts = {"load_to_sheet", "load_to_model", "group_path",
                                                             "connection_only"};
  return enum_text(kTexts, field);
}

std::string_view step_type_display_text(StepType type) {
  static constexpr std::array<std::string_view, 7> kTexts = {
      "Table.SelectRows", "Table.RemoveColumns", "Table.RenameColumns", "Table.TransformColumnTypes",
      "Table.NestedJoin", "Table.Join",          "Other"};
  return enum_text(kTexts, type);
}

std::string_view model_column_property_display_text(ModelColumnProperty property) {
  static constexpr std::array<std::string_view, 4> kTexts = {"hidden", "format_string", "sort_by", "summarize_by"};
  return enum_text(kTexts, property);
}

std::string_view relationship_property_display_text(RelationshipProperty property) {
  static constexpr std::array<std::string_view, 3> kTexts = {"cross_filtering_behavior", "cardinality", "is_active"};
  return enum_text(kTexts, property);
}

std::string_view model_object_property_display_text(ModelObjectProperty property) {
  static constexpr std::array<std::string_view, 4> kTexts = {"format_string", "description", "display_folder",
                                                             "hidden"};
  return enum_text(kTexts, property);
}

std::string_view dax_change_kind_display_text(DaxChangeKind kind) {
  static constexpr std::array<std::string_view, 3> kTexts = {"semantic change", "formatting only", "unknown"};
  return enum_text(kTexts, kind);
}

std::string_view ast_diff_mode_display_text(AstDiffMode mode) {
  static constexpr std::array<std::string_view, 2> kTexts = {"SmallExact", "LargeHeuristic"};
  return enum_text(kTexts, mode);
}

std::string step_counts_text(std::span<const StepDiff> step_diffs) {
  // One slot per alternative of StepDiff, filled by variant index. Three added, one removed, one
  // reordered and two modified steps give {3, 1, 1, 2} and the text "steps: +3 -1 ~2 r1".
  std::array<std::uint64_t, std::variant_size_v<StepDiff>> counts{};
  for (const StepDiff& diff : step_diffs) ++counts[diff.index()];
  // Alternatives: added, removed, reordered, modified; the line puts modified third.
  return fmt::format("steps: +{} -{} ~{} r{}", counts[0], counts[1], counts[3], counts[2]);
}

std::string step_diff_text(const StepDiff& diff, StringTable strings) {
  return std::visit(
      Overloaded{
          [&](const StepAdded& d) {
            return fmt::format("+ {} ({})", text_or_unknown(strings, d.step.name), step_type_display_text(d.step.step_type));
          },
          [&](const StepRemoved& d) {
            return fmt::format("- {} ({})", text_or_unknown(strings, d.step.name), step_type_display_text(d.step.step_type));
          },
          [&](const StepReordered& d) {
            // The positions are printed as stored, without the plus one that row numbers get.
            return fmt::format("r {} {} -> {}", text_or_unknown(strings, d.name), d.from_index, d.to_index);
          },
          [&](const StepModified& d) {
            // The step goes by its name and type after the change; an earlier name shows up just
            // in the bracketed "renamed" entry.
            std::string text = fmt::format("~ {} ({})", text_or_unknown(strings, d.after.name),
                                           step_type_display_text(d.after.step_type));
            // Without listed changes the brackets are left out, so the line ends after the step
            // type.
            if (!d.changes.empty()) {
              text += " [";
              for (std::size_t index = 0; index < d.changes.size(); ++index) {
                if (index > 0) text += ", ";
                text += step_change_text(d.changes[index], strings);
              }
              text += "]";
            }
            return text;
          },
      },
      diff);
}

}  // namespace gridlark
