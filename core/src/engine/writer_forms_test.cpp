// One workbook's content written the ways real writers write it: shared,
// inline or formula-string texts, characters escaped as "_xHHHH_" in either
// case or as references, CR LF line ends, formulas with and without cached
// values, empty cell elements past the content, relationship parts under a
// prefix. Content that is the same gives no operation whichever two forms
// the sides use, and an edit gives the same report whichever forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/diff_entry.h"
#include "core/src/testing/op_summary.h"
#include "core/src/testing/xlsx_pair.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::XlsxWriter;
using Ops = std::vector<std::string>;

// A cell of the content: a number, a text, or a formula with the value the
// application computes (a number, or a text when `text_value`).
struct ContentCell {
  std::string ref;
  enum class Kind { Number, Text, Formula } kind = Kind::Number;
  std::string value;
  std::string formula;
  bool text_value = false;
};

struct ContentSheet {
  std::string name;
  std::vector<ContentCell> cells;
};

struct Content {
  std::vector<ContentSheet> sheets;
  // Name, definition, and the position of the sheet it is scoped to.
  std::vector<std::tuple<std::string, std::string, std::optional<unsigned>>> names;
};

// How one writer writes a workbook.
struct Form {
  const char* writer;
  enum class Texts { Shared, Inline, FormulaString } texts = Texts::Shared;
  const char* cr = "_x000D_";  // how a CR character is written
  bool crlf = false;           // line feeds written as CR LF
  bool cached_values = true;
  enum class Empties { None, SelfClosing, EndTag } empties = Empties::None;
  bool prefixed_relationships = false;
};

const Form kForms[] = {
    {"the test writer"},
    {"a library writing lower-case escapes", Form::Texts::Shared, "_x000d_", true, false, Form::Empties::SelfClosing, true},
    {"a library writing inline strings", Form::Texts::Inline, "&#13;", false, true, Form::Empties::EndTag, false},
    {"a library writing formula strings", Form::Texts::FormulaString, "_x000D_", true, false, Form::Empties::EndTag,
     true},
    {"an application", Form::Texts::Shared, "&#13;", true, true, Form::Empties::EndTag, false},
    {"a script", Form::Texts::Inline, "_x000d_", true, true, Form::Empties::SelfClosing, true},
    {"a converter", Form::Texts::FormulaString, "&#13;", false, false, Form::Empties::None, false},
};

bool escape_shaped(const std::string& text, std::size_t at) {
  if (text.size() - at < 7 || text.compare(at, 2, "_x") != 0 || text[at + 6] != '_') return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 2,
                     text.begin() + static_cast<std::ptrdiff_t>(at) + 6, [](char c) { return std::isxdigit(c) != 0; });
}

// A text as `form` writes it in character data; `escapes` for the string
// texts, where an underscore that would start an escape is escaped itself.
std::string written(const std::string& text, const Form& form, bool escapes) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (escapes && c == '_' && escape_shaped(text, at)) {
      out += "_x005F_";
    } else if (c == '\r') {
      out += form.cr;
    } else if (c == '\n') {
      out += form.crlf ? "\r\n" : "\n";
    } else if (c == '&' || c == '<' || c == '>') {
      out += testing::xml_escape(std::string(1, c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string worksheet(const ContentSheet& sheet, const Form& form, std::vector<std::string>& shared_texts,
                      bool with_empties) {
  std::map<unsigned long, std::string> rows;
  for (const ContentCell& cell : sheet.cells) {
    std::string& row = rows[std::stoul(cell.ref.substr(cell.ref.find_first_of("0123456789")))];
    const std::string r = fmt::format(" r=\"{}\"", cell.ref);
    switch (cell.kind) {
      case ContentCell::Kind::Number: row += fmt::format("<c{}><v>{}</v></c>", r, cell.value); break;
      case ContentCell::Kind::Text: {
        const std::string t = written(cell.value, form, true);
        switch (form.texts) {
          case Form::Texts::Shared: {
            const auto at = std::find(shared_texts.begin(), shared_texts.end(), t);
            row += fmt::format("<c{} t=\"s\"><v>{}</v></c>", r, at - shared_texts.begin());
            if (at == shared_texts.end()) shared_texts.push_back(t);
            break;
          }
          case Form::Texts::Inline:
            row += fmt::format("<c{} t=\"inlineStr\"><is><t xml:space=\"preserve\">{}</t></is></c>", r, t);
            break;
          case Form::Texts::FormulaString: row += fmt::format("<c{} t=\"str\"><v>{}</v></c>", r, t); break;
        }
        break;
      }
      case ContentCell::Kind::Formula: {
        const std::string f = "<f>" + written(cell.formula, form, false) + "</f>";
        if (!form.cached_values) {
          row += fmt::format("<c{}>{}</c>", r, f);
        } else if (cell.text_value) {
          row += fmt::format("<c{} t=\"str\">{}<v>{}</v></c>", r, f, written(cell.value, form, true));
        } else {
          row += fmt::format("<c{}>{}<v>{}</v></c>", r, f, cell.value);
        }
        break;
      }
    }
  }
  if (with_empties && form.empties != Form::Empties::None) {
    rows[12] += form.empties == Form::Empties::SelfClosing ? "<c r=\"H12\" s=\"0\"/>" : "<c r=\"H12\" s=\"0\"></c>";
  }
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (const auto& [row, body] : rows) xml += fmt::format("<row r=\"{}\">{}</row>", row, body);
  return xml + "</sheetData></worksheet>";
}

std::string build(const Content& content, const Form& form) {
  XlsxWriter writer;
  std::vector<std::string> shared_texts;
  for (std::size_t k = 0; k < content.sheets.size(); ++k) {
    writer.sheet_xml(content.sheets[k].name, worksheet(content.sheets[k], form, shared_texts, k == 0));
  }
  for (const auto& [name, refers_to, scope] : content.names) writer.defined_name(name, refers_to, scope);
  if (!shared_texts.empty()) {
    std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const std::string& t : shared_texts) sst += "<si><t xml:space=\"preserve\">" + t + "</t></si>";
    writer.part("xl/sharedStrings.xml", sst + "</sst>");
  }
  if (form.prefixed_relationships) {
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string rels =
        "<ns0:Relationships xmlns:ns0=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t k = 0; k < content.sheets.size(); ++k) {
      rels += fmt::format("<ns0:Relationship Id=\"rId{0}\" Target=\"worksheets/sheet{0}.xml\" Type=\"{1}worksheet\" />",
                          k + 1, type);
    }
    if (!shared_texts.empty()) {
      rels += fmt::format("<ns0:Relationship Id=\"rId{}\" Target=\"sharedStrings.xml\" Type=\"{}sharedStrings\" />",
                          content.sheets.size() + 1, type);
    }
    writer.part("xl/_rels/workbook.xml.rels", rels + "</ns0:Relationships>");
  }
  return writer.build();
}

// The edits a user makes to the workbook.
struct Edits {
  bool cell_edited = false;
  bool row_inserted = false;  // in Data, above its third row
  bool column_deleted = false;  // Data's column C
  std::string data_name = "Data";
  bool sheet_added = false;
};

// A list of texts that writers store differently (a CR, line breaks,
// spaces alone, a text that looks like an escape), a formula beside each,
// and a summary sheet and names that point into it. No edit changes a
// formula's value, which the forms without cached values cannot show.
Content content(const Edits& edits) {
  struct Line {
    std::string name;
    int amount;
    std::string note;
  };
  std::vector<Line> lines{{"a\rb", 10, "first"}, {"line1\nline2", 20, "   "}, {"id_x0041_", 30, "note 4"},
                          {"   ", 40, "last"}};
  if (edits.cell_edited) lines[2].note = "changed";
  if (edits.row_inserted) lines.insert(lines.begin() + 1, Line{"new", 25, "added"});
  ContentSheet data{edits.data_name, {}};
  const std::vector<std::string> header{"Name", "Amount", "Double", "Note"};
  auto column = [&](std::size_t k) { return std::string(1, static_cast<char>('A' + k)); };
  auto add = [&](std::size_t k, std::uint32_t row, ContentCell cell) {
    if (edits.column_deleted && k == 2) return;
    cell.ref = column(edits.column_deleted && k > 2 ? k - 1 : k) + std::to_string(row);
    data.cells.push_back(std::move(cell));
  };
  for (std::size_t k = 0; k < header.size(); ++k) add(k, 1, {"", ContentCell::Kind::Text, header[k]});
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto row = static_cast<std::uint32_t>(n + 2);
    add(0, row, {"", ContentCell::Kind::Text, lines[n].name});
    add(1, row, {"", ContentCell::Kind::Number, std::to_string(lines[n].amount)});
    add(2, row, {"", ContentCell::Kind::Formula, std::to_string(2 * lines[n].amount), fmt::format("B{}*2", row)});
    add(3, row, {"", ContentCell::Kind::Text, lines[n].note});
  }
  const std::string last = std::to_string(lines.size() + 1);
  const std::string data_ref = edits.data_name;
  ContentSheet summary{"Summary",
                       {{"A1", ContentCell::Kind::Text, "Last"},
                        {"B1", ContentCell::Kind::Formula, "40", data_ref + "!B" + last},
                        {"A2", ContentCell::Kind::Text, "Size"},
                        {"B2", ContentCell::Kind::Formula, "small", "IF(" + data_ref + "!B2>50,\n\"big\",\n\"small\")",
                         true}}};
  Content out{{std::move(data), std::move(summary)},
              {{"LastAmount", data_ref + "!$B$" + last, std::nullopt}, {"Rate", data_ref + "!$B$2", 0u}}};
  if (edits.sheet_added) out.sheets.push_back({"Extra", {{"A1", ContentCell::Kind::Number, "1"}}});
  return out;
}

Ops diff_ops(const std::string& old_xlsx, const std::string& new_xlsx) {
  const auto [old_pkg, new_pkg] = testing::open_xlsx_pair(old_xlsx, new_xlsx);
  const DiffReport report = workbook_report(old_pkg, new_pkg, DiffConfig::balanced());
  EXPECT_TRUE(report.complete);
  return with_thread_string_pool([&](StringPool& pool) { return testing::op_summaries(report.ops, pool); });
}

TEST(WriterForms, TheSameContentInAnyTwoFormsGivesNoOperation) {
  const Content same = content({});
  for (const Form& old_form : kForms) {
    for (const Form& new_form : kForms) {
      SCOPED_TRACE(fmt::format("{} against {}", old_form.writer, new_form.writer));
      EXPECT_EQ(diff_ops(build(same, old_form), build(same, new_form)), Ops{});
    }
  }
}

TEST(WriterForms, AnEditGivesTheSameReportWhicheverForms) {
  struct Case {
    const char* edit;
    Edits edits;
    Ops expected;
  };
  const Case cases[] = {
      {"a cell edited", {.cell_edited = true}, {"CellEdited Data!D4"}},
      {"a row inserted", {.row_inserted = true}, {"RowAdded Data!2"}},
      {"a column deleted", {.column_deleted = true}, {"ColumnRemoved Data!2"}},
      {"a sheet renamed", {.data_name = "Sales"}, {"SheetRenamed Data->Sales"}},
      {"a sheet added", {.sheet_added = true}, {"SheetAdded Extra"}},
  };
  const Content before = content({});
  for (const Case& c : cases) {
    const Content after = content(c.edits);
    for (const Form& old_form : kForms) {
      for (const Form& new_form : kForms) {
        SCOPED_TRACE(fmt::format("{}: {} against {}", c.edit, old_form.writer, new_form.writer));
        EXPECT_EQ(diff_ops(build(before, old_form), build(after, new_form)), c.expected);
      }
    }
  }
}

}  // namespace
}  // namespace gridlark
