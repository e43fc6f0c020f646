// The test writer makes complete packages, so that the application and
// other readers open what our fixtures and examples hold: a root
// relationship to the workbook, a content type for every part, and a
// relationship from the workbook to every part it uses.
#include "core/src/testing/xlsx_writer.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/src/readers/container/zip_container.h"

namespace gridlark::testing {
namespace {

// Every value of the attribute written `prefix"value"`, e.g. `Target="`.
std::set<std::string> values_after(const std::string& text, const std::string& prefix) {
  std::set<std::string> out;
  // The prefix has to end with the opening quote: `Target="` on Target="styles.xml" yields
  // styles.xml. Repeated values collapse in the set, so a part declared twice would not show here.
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const std::size_t begin = at + prefix.size();
    out.insert(text.substr(begin, text.find('"', begin) - begin));
  }
  return out;
}

// Builds three packages and checks each in both directions: every stored part must be declared,
// and every declaration or workbook target must lead to a stored part. One direction alone would
// miss either an undeclared part or a dangling entry.
TEST(XlsxWriter, PackagesAreComplete) {
  struct Case {
    const char* name;
    XlsxWriter writer;
    const char* main_type;
  };
  // The third case adds its extra parts through part(), and the presence of a VBA project has to
  // change the workbook's content type to the macro-enabled one. Its drawing and custom XML parts
  // also need content types although no sheet refers to them.
  const Case cases[] = {
      {"numbers only", XlsxWriter().sheet("Data", {num("A1", 1)}),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
      {"shared strings, names and two sheets",
       XlsxWriter()
           .sheet("Data", {shared("A1", "x"), formula("B1", "A1&\"y\"", "0")})
           .sheet("Notes", {inline_str("A1", "n")})
           .defined_name("Total", "Data!$A$1"),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
      {"macros and a drawing",
       XlsxWriter()
           .sheet("Data", {num("A1", 1)})
           .part("xl/vbaProject.bin", "not really a project")
           .part("xl/drawings/drawing1.xml", "<xdr:wsDr/>")
           .part("customXml/item1.xml", "<root/>"),
       "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto zip = open_zip_container(std::string_view(c.writer.build()), ContainerLimits{});
    ASSERT_TRUE(zip.has_value()) << zip.error().message();
    // Uses EXPECT because gtest's ASSERT macros can only return from a void function, and this
    // lambda returns a string. An unreadable part comes back empty, so the searches for required
    // text below fail too instead of dereferencing an error.
    auto read = [&](const char* part) {
      auto bytes = zip->read_package_part(part);
      EXPECT_TRUE(bytes.has_value()) << part;
      return bytes ? *bytes : std::string();
    };
    EXPECT_TRUE(zip->check_content_types().has_value());

    const std::string root = read("_rels/.rels");
    // The searched text runs from the end of the Type value into Target, so both must belong to
    // the same relationship, in this order.
    EXPECT_NE(root.find("relationships/officeDocument\" Target=\"xl/workbook.xml\""), std::string::npos) << root;

    const std::string types = read("[Content_Types].xml");
    const std::set<std::string> defaults = values_after(types, "Default Extension=\"");
    // The slash belongs to the prefix because part names are declared as "/xl/workbook.xml" while
    // ZIP entries are named "xl/workbook.xml"; without it no override would match an entry.
    const std::set<std::string> overrides = values_after(types, "Override PartName=\"/");
    for (const std::string& part : zip->entry_names()) {
      if (part == "[Content_Types].xml") continue;
      // For "_rels/.rels" this gives "rels". A name without a dot gives the whole name, since npos
      // + 1 wraps to 0.
      const std::string extension = part.substr(part.rfind('.') + 1);
      EXPECT_TRUE(overrides.contains(part) || defaults.contains(extension)) << part << " has no content type";
    }
    for (const std::string& part : overrides) EXPECT_TRUE(zip->contains(part)) << part << " is declared, not there";
    // A default for the xml extension is not enough for the workbook: its own override carries the
    // main type that tells plain and macro-enabled packages apart.
    EXPECT_TRUE(overrides.contains("xl/workbook.xml"));
    EXPECT_NE(types.find(std::string("PartName=\"/xl/workbook.xml\" ContentType=\"") + c.main_type), std::string::npos)
        << types;

    // The workbook reaches each of its sheets and its shared strings.
    const std::string rels = read("xl/_rels/workbook.xml.rels");
    const std::set<std::string> targets = values_after(rels, "Target=\"");
    for (const std::string& part : zip->entry_names()) {
      const bool used = part.starts_with("xl/worksheets/") || part == "xl/sharedStrings.xml";
      if (used) {
        // Workbook targets are relative to xl/, so "xl/worksheets/sheet1.xml" is looked up as
        // "worksheets/sheet1.xml".
        EXPECT_TRUE(targets.contains(part.substr(3))) << part << " is not related to the workbook";
      }
    }
    for (const std::string& target : targets) EXPECT_TRUE(zip->contains("xl/" + target)) << target;
  }
}

// Each form writes the bytes it names, so that a test comparing forms
// compares what other writers store and not the same bytes twice.
TEST(XlsxWriter, FormsWriteTheBytesTheyName) {
  using Texts = WriteForms::Texts;
  using Empties = WriteForms::EmptyCells;
  struct Case {
    const char* name;
    WriteForms forms;
    const char* part;
    // Matched as one contiguous run of bytes, so attribute order and spacing count.
    std::string bytes;  // found in the part, or not when `absent`
    bool absent = false;
  };
  // Fields not named in a case keep the WriteForms defaults, so each row shows the effect of the
  // forms it sets. The text's literal _x0041_ is expected as _x005F_x0041_, because a reader would
  // otherwise decode it to "A". A formula's CR is expected as &#13; even when cr asks for _x000D_,
  // which applies to texts.
  const Case cases[] = {
      {"the writer's own", {}, "xl/sharedStrings.xml", "<si><t>a\rb id_x005F_x0041_</t></si>"},
      {"an upper-case escape", {.cr = "_x000D_"}, "xl/sharedStrings.xml", "<t>a_x000D_b id_x005F_x0041_</t>"},
      {"a lower-case escape", {.cr = "_x000d_"}, "xl/sharedStrings.xml", "<t>a_x000d_b"},
      {"a reference", {.cr = "&#13;"}, "xl/sharedStrings.xml", "<t>a&#13;b"},
      {"inline strings", {.texts = Texts::Inline}, "xl/worksheets/sheet1.xml",
       "<c r=\"A1\" t=\"inlineStr\"><is><t>a\rb id_x005F_x0041_</t></is></c>"},
      {"formula strings", {.texts = Texts::FormulaString, .cr = "_x000D_"}, "xl/worksheets/sheet1.xml",
       "<c r=\"A1\" t=\"str\"><v>a_x000D_b id_x005F_x0041_</v></c>"},
      {"CR LF line ends", {.crlf = true}, "xl/worksheets/sheet1.xml", "<f>IF(1,\r\n2)</f><v>2</v>"},
      {"a formula's CR as a reference", {.cr = "_x000D_"}, "xl/worksheets/sheet1.xml", "<f>1+&#13;1</f>"},
      {"no cached values", {.cached_values = false}, "xl/worksheets/sheet1.xml",
       "<c r=\"C1\"><f>IF(1,\n2)</f></c>"},
      {"an empty cell with an end tag", {}, "xl/worksheets/sheet1.xml", "<c r=\"H9\"></c>"},
      {"a self-closing empty cell", {.empty_cells = Empties::SelfClosing}, "xl/worksheets/sheet1.xml",
       "<c r=\"H9\"/>"},
      {"empty cells left out, and their row", {.empty_cells = Empties::Omitted}, "xl/worksheets/sheet1.xml",
       "r=\"9\"", true},
      {"prefixed relationships", {.prefixed_relationships = true}, "xl/_rels/workbook.xml.rels",
       "<ns0:Relationships xmlns:ns0=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<ns0:Relationship Id=\"rId1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One sheet serves all the cases: A1 has a CR and a literal that looks like an escape, C1 a
    // line feed inside a formula, D1 a CR inside a formula. H9 is the sole cell of row 9, so
    // leaving it out must also remove the row, which the r="9" search shows.
    const std::string xlsx = XlsxWriter()
                                 .forms(c.forms)
                                 .sheet("Data", {shared("A1", "a\rb id_x0041_"), formula("C1", "IF(1,\n2)", "2"),
                                                 formula("D1", "1+\r1", "2"),
                                                 TestCell{"H9", TestCell::Type::Empty, "", std::nullopt}})
                                 .build();
    auto zip = open_zip_container(std::string_view(xlsx), ContainerLimits{});
    ASSERT_TRUE(zip.has_value()) << zip.error().message();
    auto bytes = zip->read_package_part(c.part);
    ASSERT_TRUE(bytes.has_value());
    // Both sides are true when the bytes are missing and should be, and both false when they are
    // found and should be.
    EXPECT_EQ(bytes->find(c.bytes) == std::string::npos, c.absent) << *bytes;
  }
}

}  // namespace
}  // namespace gridlark::testing
