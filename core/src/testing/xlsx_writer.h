// Test-only writer of xlsx packages, so fixtures are built in the test that
// needs them: sheets of numbers, shared and inline strings, booleans, errors
// and formulas, defined names, and any part replaced or removed to break
// the package on purpose. The same cells can be written in the byte forms
// other writers use (WriteForms).
//
// Example:
//   std::string xlsx = XlsxWriter()
//       .sheet("Data", {num("A1", 1), shared("B1", "x"), formula("C1", "A1*2", "2")})
//       .defined_name("Total", "Data!$A$1")
//       .build();
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gridlark::testing {

struct TestCell {
  enum class Type { Number, Shared, Inline, Bool, Error, FormulaString, Empty };
  std::string ref;
  Type type = Type::Number;
  std::string value;  // the text written (a shared string's text, not its index)
  std::optional<std::string> formula;
};

TestCell num(std::string ref, double value);
TestCell shared(std::string ref, std::string text);
TestCell inline_str(std::string ref, std::string text);
TestCell boolean(std::string ref, bool value);
TestCell error(std::string ref, std::string text);
// A formula cell whose cached value is the number text `cached_number`.
TestCell formula(std::string ref, std::string formula_text, std::string cached_number);

// How a writer spells the cells it was given: the forms real writers use
// for the same content. The defaults are this writer's own.
struct WriteForms {
  // How the texts of `shared` cells are stored: in the shared strings, as
  // inline strings, or as t="str" values.
  enum class Texts { Shared, Inline, FormulaString };
  Texts texts = Texts::Shared;
  // How a CR of a text is written: "&#13;", "_x000D_" or "_x000d_"; empty
  // writes the byte itself, which XML reads as a line feed.
  std::string cr;
  // Line feeds of texts and formulas written as CR LF.
  bool crlf = false;
  // Formulas written with the value the application computed; without it a
  // formula cell is only its formula.
  bool cached_values = true;
  // Cells with neither value nor formula: <c r="H9"></c>, <c r="H9"/>, or
  // left out.
  enum class EmptyCells { EndTag, SelfClosing, Omitted };
  EmptyCells empty_cells = EmptyCells::EndTag;
  // The workbook's relationship part written under a declared prefix
  // (<ns0:Relationships xmlns:ns0="...">).
  bool prefixed_relationships = false;
};

class XlsxWriter {
 public:
  // The forms the cells of `sheet` (not `sheet_xml`) and the shared strings
  // are written in.
  XlsxWriter& forms(WriteForms forms);
  // A worksheet built from cells (XML-escaped), with an optional dimension.
  XlsxWriter& sheet(std::string name, std::vector<TestCell> cells,
                    std::optional<std::string> dimension = std::nullopt);
  // A worksheet whose part is exactly `worksheet_xml`.
  XlsxWriter& sheet_xml(std::string name, std::string worksheet_xml);
  XlsxWriter& defined_name(std::string name, std::string refers_to,
                           std::optional<unsigned> local_sheet_id = std::nullopt);
  // Replaces (or adds) any part with exactly these bytes, e.g. a broken
  // "xl/sharedStrings.xml".
  XlsxWriter& part(std::string path, std::string bytes);
  // Leaves a part out of the package, e.g. "[Content_Types].xml".
  XlsxWriter& omit(std::string path);

  // The package's ZIP bytes.
  std::string build() const;
  std::vector<char> build_bytes() const;
  // The worksheet XML the writer produces for these cells (for scanner tests).
  static std::string worksheet_xml(const std::vector<TestCell>& cells,
                                   const std::vector<std::string>& shared_strings,
                                   std::optional<std::string> dimension = std::nullopt,
                                   const WriteForms& forms = {});

 private:
  struct SheetFixture {
    std::string name;
    std::vector<TestCell> cells;
    std::optional<std::string> dimension;
    std::optional<std::string> xml;
  };
  struct NameFixture {
    std::string name;
    std::string refers_to;
    std::optional<unsigned> local_sheet_id;
  };
  std::vector<SheetFixture> sheets_;
  std::vector<NameFixture> names_;
  std::vector<std::pair<std::string, std::string>> parts_;
  std::vector<std::string> omitted_;
  WriteForms forms_;
};

// Text escaped for XML character data and attribute values.
std::string xml_escape(const std::string& text);

}  // namespace gridlark::testing
