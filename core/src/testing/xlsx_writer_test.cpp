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
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const std::size_t begin = at + prefix.size();
    out.insert(text.substr(begin, text.find('"', begin) - begin));
  }
  return out;
}

TEST(XlsxWriter, PackagesAreComplete) {
  struct Case {
    const char* name;
    XlsxWriter writer;
    const char* main_type;
  };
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
    auto read = [&](const char* part) {
      auto bytes = zip->read_package_part(part);
      EXPECT_TRUE(bytes.has_value()) << part;
      return bytes ? *bytes : std::string();
    };
    EXPECT_TRUE(zip->check_content_types().has_value());

    const std::string root = read("_rels/.rels");
    EXPECT_NE(root.find("relationships/officeDocument\" Target=\"xl/workbook.xml\""), std::string::npos) << root;

    const std::string types = read("[Content_Types].xml");
    const std::set<std::string> defaults = values_after(types, "Default Extension=\"");
    const std::set<std::string> overrides = values_after(types, "Override PartName=\"/");
    for (const std::string& part : zip->entry_names()) {
      if (part == "[Content_Types].xml") continue;
      const std::string extension = part.substr(part.rfind('.') + 1);
      EXPECT_TRUE(overrides.contains(part) || defaults.contains(extension)) << part << " has no content type";
    }
    for (const std::string& part : overrides) EXPECT_TRUE(zip->contains(part)) << part << " is declared, not there";
    EXPECT_TRUE(overrides.contains("xl/workbook.xml"));
    EXPECT_NE(types.find(std::string("PartName=\"/xl/workbook.xml\" ContentType=\"") + c.main_type), std::string::npos)
        << types;

    // The workbook reaches each of its sheets and its shared strings.
    const std::string rels = read("xl/_rels/workbook.xml.rels");
    const std::set<std::string> targets = values_after(rels, "Target=\"");
    for (const std::string& part : zip->entry_names()) {
      const bool used = part.starts_with("xl/worksheets/") || part == "xl/sharedStrings.xml";
      if (used) {
        EXPECT_TRUE(targets.contains(part.substr(3))) << part << " is not related to the workbook";
      }
    }
    for (const std::string& target : targets) EXPECT_TRUE(zip->contains("xl/" + target)) << target;
  }
}

}  // namespace
}  // namespace gridlark::testing
