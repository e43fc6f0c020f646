/*
 * Writes xlsx packages from cells, raw sheet XML and extra parts, with the spelling of the XML
 * chosen by WriteForms. The chained calls only store what they are given; build() does the work,
 * so forms apply to sheets added before or after them. It collects the shared strings, renders the
 * sheets through worksheet_xml and cell_xml, and then adds the workbook, its relationships and the
 * caller's parts. Content types are worked out after that, because they depend on the final list
 * of parts. Omitted parts are dropped last, on the way into the zip.
 */
#include "core/src/testing/xlsx_writer.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <fmt/format.h>

#include "core/src/testing/zip_writer.h"

namespace gridlark::testing {
namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Also the stem of the root relationship's type, to which build() appends "/officeDocument".
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Finds the text's index in the table, appending it when it is new, so equal texts share one
// entry: with "a" in the table, "b" gives 1 and so does a second "b".
int shared_index(std::vector<std::string>& table, const std::string& text) {
  auto it = std::find(table.begin(), table.end(), text);
  if (it != table.end()) return static_cast<int>(it - table.begin());
  table.push_back(text);
  return static_cast<int>(table.size() - 1);
}

// Whether an escape "_xHHHH_" starts at `at`.
bool escape_shaped(const std::string& text, std::size_t at) {
  // An escape is 7 characters long, and the length test comes first so that text[at + 6] exists.
  // The caller must keep `at` within the text, or the subtraction would wrap around.
  if (text.size() - at < 7 || text.compare(at, 2, "_x") != 0 || text[at + 6] != '_') return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 2,
                     text.begin() + static_cast<std::ptrdiff_t>(at) + 6,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// `text` as character data in `forms`. A string's text (`string_text`)
// has an underscore that would start an escape escaped itself, so that it
// reads back as given; a formula has no escapes, and its CR is a reference.
std::string text_xml(const std::string& text, const WriteForms& forms, bool string_text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // Only the underscore is replaced, so "_x0041_" becomes "_x005F_x0041_". The loop moves on by
    // one character, so an underscore that ends one escape and starts the next is tested in its
    // own right.
    if (string_text && c == '_' && escape_shaped(text, at)) {
      out += "_x005F_";
    } else if (c == '\r' && !forms.cr.empty()) {
      out += string_text ? forms.cr : "&#13;";
    } else if (c == '\n' && forms.crlf) {
      // XML parsers read CR LF as a single line feed, so this changes the bytes of the part but
      // not the text that is read back.
      out += "\r\n";
    } else {
      out += xml_escape(std::string(1, c));
    }
  }
  return out;
}

// Renders one cell, or "" for an empty cell the forms leave out. A shared text is looked up in
// `table`, which grows if the text is missing, so the caller must see to it that the same entries
// reach the string part.
std::string cell_xml(const TestCell& c, std::vector<std::string>& table, const WriteForms& forms) {
  using Type = TestCell::Type;
  using Texts = WriteForms::Texts;
  const std::string formula = c.formula ? "<f>" + text_xml(*c.formula, forms, false) + "</f>" : "";
  // Without cached values the cell carries neither type nor value, whatever the TestCell says.
  if (c.formula && !forms.cached_values) return fmt::format("<c r=\"{}\">{}</c>", c.ref, formula);
  // The `texts` form redirects only cells of type Shared; a cell made Inline or FormulaString
  // keeps its type under each setting.
  const Type type = c.type != Type::Shared        ? c.type
                    : forms.texts == Texts::Inline ? Type::Inline
                    : forms.texts == Texts::FormulaString ? Type::FormulaString
                                                          : Type::Shared;
  std::string type_attr;
  std::string body = formula;
  switch (type) {
    case Type::Number: body += "<v>" + xml_escape(c.value) + "</v>"; break;
    case Type::Shared:
      type_attr = " t=\"s\"";
      body += fmt::format("<v>{}</v>", shared_index(table, c.value));
      break;
    case Type::Inline:
      type_attr = " t=\"inlineStr\"";
      body += "<is><t>" + text_xml(c.value, forms, true) + "</t></is>";
      break;
    case Type::Bool:
      type_attr = " t=\"b\"";
      body += "<v>" + c.value + "</v>";
      break;
    case Type::Error:
      type_attr = " t=\"e\"";
      body += "<v>" + xml_escape(c.value) + "</v>";
      break;
    case Type::FormulaString:
      type_attr = " t=\"str\"";
      body += "<v>" + text_xml(c.value, forms, true) + "</v>";
      break;
    case Type::Empty:
      // A formula keeps its cell even without a value; the forms for empty cells apply only when
      // there is nothing to write.
      if (c.formula) break;
      switch (forms.empty_cells) {
        // Falls through to the common return below, which gives a start and an end tag with
        // nothing between them.
        case WriteForms::EmptyCells::EndTag: break;
        case WriteForms::EmptyCells::SelfClosing: return fmt::format("<c r=\"{}\"/>", c.ref);
        case WriteForms::EmptyCells::Omitted: return "";
      }
      break;
  }
  return fmt::format("<c r=\"{}\"{}>{}</c>", c.ref, type_attr, body);
}

// The content type the package declares for a part the writer does not
// make itself, by where it sits; none when the defaults by extension
// (application/xml, relationships) say enough.
std::optional<std::string> override_type(const std::string& path) {
  constexpr const char* kOfficeNs = "application/vnd.openxmlformats-officedocument.";
  // A drawing's relationships, such as "xl/drawings/_rels/drawing1.xml.rels", do not end in ".xml"
  // and so keep the type given by the rels default.
  if (path.starts_with("xl/drawings/") && path.ends_with(".xml") && !path.ends_with(".rels")) {
    return std::string(kOfficeNs) + "drawing+xml";
  }
  // The prefix includes "chart" so that other XML in the folder, such as "xl/charts/style1.xml",
  // is not declared as a chart.
  if (path.starts_with("xl/charts/chart") && path.ends_with(".xml")) {
    return std::string(kOfficeNs) + "drawingml.chart+xml";
  }
  if (path == "xl/styles.xml") return std::string(kOfficeNs) + "spreadsheetml.styles+xml";
  if (path == "xl/vbaProject.bin") return "application/vnd.ms-office.vbaProject";
  if (path == "docProps/core.xml") return "application/vnd.openxmlformats-package.core-properties+xml";
  return std::nullopt;
}

// The extension of a part's file name ("bin"), or "" for none.
std::string extension_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "_rels/.rels"
  // gives "rels".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

// The row number of an A1 reference ("B12" gives 12).
unsigned long row_of(const std::string& ref) {
  const std::size_t digits = ref.find_first_of("0123456789");
  // A reference without digits counts as row 0 rather than making stoul throw.
  return digits == std::string::npos ? 0 : std::stoul(ref.substr(digits));
}

}  // namespace

// Escapes in a single pass, so the ampersand of an entity just written is not escaped again.
// Quotes are covered too, which lets the result stand in an attribute as well as in character
// data.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

TestCell num(std::string ref, double value) {
  // fmt writes the shortest digits that read back as the same double, so 0.1 is stored as "0.1".
  return {std::move(ref), TestCell::Type::Number, fmt::format("{}", value), std::nullopt};
}
TestCell shared(std::string ref, std::string text) {
  return {std::move(ref), TestCell::Type::Shared, std::move(text), std::nullopt};
}
TestCell inline_str(std::string ref, std::string text) {
  return {std::move(ref), TestCell::Type::Inline, std::move(text), std::nullopt};
}
TestCell boolean(std::string ref, bool value) {
  return {std::move(ref), TestCell::Type::Bool, value ? "1" : "0", std::nullopt};
}
TestCell error(std::string ref, std::string text) {
  return {std::move(ref), TestCell::Type::Error, std::move(text), std::nullopt};
}
// The cached result is typed as a number, but its text is passed on unparsed, so a test controls
// the exact spelling in the file.
TestCell formula(std::string ref, std::string formula_text, std::string cached_number) {
  return {std::move(ref), TestCell::Type::Number, std::move(cached_number),
          std::move(formula_text)};
}

XlsxWriter& XlsxWriter::forms(WriteForms forms) {
  forms_ = std::move(forms);
  return *this;
}

// The empty last field marks a sheet to be rendered from its cells. The order of these calls fixes
// the sheet's number, and with it the part name and relationship id.
XlsxWriter& XlsxWriter::sheet(std::string name, std::vector<TestCell> cells,
                              std::optional<std::string> dimension) {
  sheets_.push_back({std::move(name), std::move(cells), std::move(dimension), std::nullopt});
  return *this;
}

// The XML is written as given: forms do not apply to it, and build() takes no shared strings from
// it.
XlsxWriter& XlsxWriter::sheet_xml(std::string name, std::string worksheet_xml) {
  sheets_.push_back({std::move(name), {}, std::nullopt, std::move(worksheet_xml)});
  return *this;
}

XlsxWriter& XlsxWriter::defined_name(std::string name, std::string refers_to,
                                     std::optional<unsigned> local_sheet_id) {
  names_.push_back({std::move(name), std::move(refers_to), local_sheet_id});
  return *this;
}

// The path may name a part that build() makes itself, in which case these bytes replace it.
XlsxWriter& XlsxWriter::part(std::string path, std::string bytes) {
  parts_.emplace_back(std::move(path), std::move(bytes));
  return *this;
}

// Takes effect whether the part is generated or added, and whether it was added before or after
// this call.
XlsxWriter& XlsxWriter::omit(std::string path) {
  omitted_.push_back(std::move(path));
  return *this;
}

std::string XlsxWriter::worksheet_xml(const std::vector<TestCell>& cells,
                                      const std::vector<std::string>& shared_strings,
                                      std::optional<std::string> dimension, const WriteForms& forms) {
  // Works on a copy, so a shared text missing from `shared_strings` gets an index past the end of
  // the caller's list. For the indices to resolve, the caller must list the texts beforehand, as
  // build() does.
  std::vector<std::string> table = shared_strings;
  std::string xml = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<worksheet xmlns=\"{}\" xmlns:r=\"{}\">",
                                kMainNs, kRelNs);
  if (dimension) xml += fmt::format("<dimension ref=\"{}\"/>", *dimension);
  xml += "<sheetData>";
  // The map puts rows in ascending numeric order, with row 9 before row 10, however the cells were
  // listed. Within a row the cells keep the order they were given in.
  std::map<unsigned long, std::string> rows;
  for (const TestCell& c : cells) rows[row_of(c.ref)] += cell_xml(c, table, forms);
  for (const auto& [row, body] : rows) {
    // A row of cells left out is left out too.
    if (!body.empty()) xml += fmt::format("<row r=\"{}\">{}</row>", row, body);
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

std::string XlsxWriter::build() const {
  // The table and the parts are local to the call, so building again starts afresh from the stored
  // description.
  std::vector<std::string> table;
  std::vector<std::pair<std::string, std::string>> out;
  std::string workbook = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"{}\" xmlns:r=\"{}\"><sheets>",
      kMainNs, kRelNs);
  // Prefixed, the relationship elements are "ns0:Relationship".
  const std::string rel = forms_.prefixed_relationships ? "ns0:" : "";
  std::string rels = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<{0}Relationships xmlns{1}=\"http://"
      "schemas.openxmlformats.org/package/2006/relationships\">",
      rel, forms_.prefixed_relationships ? ":ns0" : "");
  std::string overrides;
  for (std::size_t n = 0; n < sheets_.size(); ++n) {
    const SheetFixture& s = sheets_[n];
    // One number ties the sheet together: the second sheet is sheet2.xml, sheetId 2 and rId2, and
    // the workbook finds the part by matching rId2 in the relationships.
    const std::string part = fmt::format("xl/worksheets/sheet{}.xml", n + 1);
    workbook += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>",
                            xml_escape(s.name), n + 1, n + 1);
    rels += fmt::format(
        "<{0}Relationship Id=\"rId{1}\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/worksheet\" Target=\"worksheets/sheet{1}.xml\"/>",
        rel, n + 1);
    overrides += fmt::format(
        "<Override PartName=\"/{}\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
        part);
    std::string xml = s.xml ? *s.xml : std::string();
    if (!s.xml) {
      for (const TestCell& c : s.cells) {
        // The texts go into the common table before the sheet is rendered, because worksheet_xml
        // cannot add to it. Sheets holding "a", "b" and "b", "c" yield the table a, b, c, and the
        // second sheet uses indices 1 and 2. Under the other text forms the table stays empty and
        // no string part is made.
        if (c.type == TestCell::Type::Shared && forms_.texts == WriteForms::Texts::Shared) {
          shared_index(table, c.value);
        }
      }
      xml = worksheet_xml(s.cells, table, s.dimension, forms_);
    }
    out.emplace_back(part, std::move(xml));
  }
  workbook += "</sheets>";
  if (!names_.empty()) {
    workbook += "<definedNames>";
    for (const NameFixture& d : names_) {
      // localSheetId counts sheets from 0, unlike the sheetId values above, which start at 1.
      const std::string scope =
          d.local_sheet_id ? fmt::format(" localSheetId=\"{}\"", *d.local_sheet_id) : "";
      workbook += fmt::format("<definedName name=\"{}\"{}>{}</definedName>", xml_escape(d.name),
                              scope, xml_escape(d.refers_to));
    }
    workbook += "</definedNames>";
  }
  workbook += "</workbook>";

  // A string table supplied through part() counts as well, since it needs the same relationship
  // and content type as a generated one.
  const bool has_shared_strings =
      !table.empty() || std::any_of(parts_.begin(), parts_.end(),
                                    [](const auto& p) { return p.first == "xl/sharedStrings.xml"; });
  if (!table.empty()) {
    std::string sst = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<sst xmlns=\"{}\" count=\"{}\" uniqueCount=\"{}\">",
        kMainNs, table.size(), table.size());
    for (const std::string& t : table) sst += "<si><t>" + text_xml(t, forms_, true) + "</t></si>";
    sst += "</sst>";
    out.emplace_back("xl/sharedStrings.xml", std::move(sst));
  }
  if (has_shared_strings) {
    // The sheets hold the ids from rId1 up, so the next number is free: after three sheets the
    // strings get rId4.
    rels += fmt::format(
        "<{}Relationship Id=\"rId{}\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>",
        rel, sheets_.size() + 1);
  }
  rels += "</" + rel + "Relationships>";
  out.emplace_back("xl/workbook.xml", std::move(workbook));
  out.emplace_back("xl/_rels/workbook.xml.rels", std::move(rels));
  for (const auto& [path, bytes] : parts_) {
    // A replacement keeps the position of the part it replaces, and when a path is added twice the
    // later bytes win. This runs after the generated parts are in the list, or they could not be
    // found here.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == path; });
    if (it != out.end()) {
      it->second = bytes;
    } else {
      out.emplace_back(path, bytes);
    }
  }
  auto omitted = [&](const std::string& path) {
    return std::find(omitted_.begin(), omitted_.end(), path) != omitted_.end();
  };

  // A complete package: the root relationship to the workbook, and a
  // content type for every part, so that any reader of the format opens it.
  if (std::none_of(out.begin(), out.end(), [](const auto& p) { return p.first == "_rels/.rels"; })) {
    out.emplace_back("_rels/.rels",
                     fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                 "relationships\"><Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
                                 "Target=\"xl/workbook.xml\"/></Relationships>",
                                 kRelNs));
  }
  // The workbook's own content type depends on the macro part, so this has to wait until the
  // caller's parts have been merged.
  const bool macro_enabled =
      std::any_of(out.begin(), out.end(), [](const auto& p) { return p.first == "xl/vbaProject.bin"; });
  std::string types =
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  std::vector<std::string> extensions = {"rels", "xml"};
  for (const auto& [path, bytes] : out) {
    const std::string extension = extension_of(path);
    if (omitted(path) || path == "[Content_Types].xml" ||
        std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
      continue;
    }
    // Each extension is declared once, and "rels" and "xml" already have their defaults. A "bin"
    // part gets the generic type here; for "xl/vbaProject.bin" an override below names the exact
    // type, and an override takes precedence over a default.
    extensions.push_back(extension);
    types += fmt::format("<Default Extension=\"{}\" ContentType=\"application/octet-stream\"/>",
                         xml_escape(extension));
  }
  types += fmt::format(
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"{}\"/>",
      macro_enabled ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                    : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  types += overrides;
  if (has_shared_strings) {
    types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  }
  for (const auto& [path, bytes] : out) {
    if (omitted(path)) continue;
    if (const auto type = override_type(path)) {
      types += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", xml_escape(path), *type);
    }
  }
  auto types_part = std::find_if(out.begin(), out.end(), [](const auto& p) { return p.first == "[Content_Types].xml"; });
  // A content types part from the caller is used as it stands, and the list worked out above is
  // dropped.
  if (types_part == out.end()) {
    out.insert(out.begin(),
               {"[Content_Types].xml",
                fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"http://"
                            "schemas.openxmlformats.org/package/2006/content-types\">{}</Types>",
                            types)});
  } else {
    std::rotate(out.begin(), types_part, types_part + 1);  // a replacement still comes first
  }
  ZipWriter zip;
  for (auto& [path, bytes] : out) {
    // Leaving the part out only now means that the steps above could still find and replace it.
    if (omitted(path)) continue;
    zip.add(path, bytes);
  }
  return zip.finish();
}

std::vector<char> XlsxWriter::build_bytes() const {
  const std::string s = build();
  return {s.begin(), s.end()};
}

}  // namespace gridlark::testing
