// Writes the seeds of the fuzz targets whose inputs are binary (archives, a
// DataMashup stream, a compound file) with the test writers, one folder a
// target under OUT; the text seeds are files in fuzz/seeds.
//
//   fuzz_seed_writer OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/vba_project_fixture.h"
#include "core/src/testing/xlsx_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace gridlark::testing;

// Two shared members, the second referring to the first. The metadata items below name them as
// "Section1/Source" and "Section1/Count", so a member renamed here has to be renamed there too.
constexpr std::string_view kSection =
    "section Section1;\r\nshared Source = let\r\n    Source = #table({\"A\"}, {{1}, {2}}),\r\n"
    "    Kept = Table.SelectRows(Source, each [A] > 1)\r\nin\r\n    Kept;\r\nshared Count = "
    "Table.RowCount(Source);\r\n";

// One module with a procedure and one marked as not procedural. The same bytes serve as a seed of
// their own and as the xl/vbaProject.bin part of the macro workbook.
std::string vba_project() {
  VbaProjectFixture project;
  project.modules.push_back({.name = "Module1",
                             .source = "Attribute VB_Name = \"Module1\"\r\nSub Total()\r\n"
                                       "    Range(\"A1\").Value = 1\r\nEnd Sub\r\n",
                             .cache_bytes = 16});
  project.modules.push_back({.name = "Sheet1", .procedural = false, .source = "Option Explicit\r\n"});
  return vba_project_bin(project);
}

// Returns pairs of file name and bytes. A target it does not know gives an empty list, not an
// error.
std::vector<std::pair<std::string, std::string>> seeds_of(std::string_view target) {
  if (target == "workbook_archive") {
    const std::string items = metadata_item("Section1/Source", {{"FillEnabled", "l1"}});
    return {
        {"values.xlsx", XlsxWriter()
                            .sheet("Data", {num("A1", 1), shared("B1", "text"), inline_str("C1", "inline"),
                                            boolean("A2", true), error("B2", "#DIV/0!"),
                                            formula("C2", "A1*2", "2")},
                                   "A1:C2")
                            .sheet("Notes", {shared("A1", "text")})
                            .defined_name("Total", "Data!$A$1")
                            .defined_name("Local", "Notes!$A$1", 1)
                            .build()},
        {"macros_and_queries.xlsm",
         XlsxWriter()
             .sheet("Data", {num("A1", 1)})
             .part("xl/vbaProject.bin", vba_project())
             .part("customXml/item1.xml", custom_xml_item(base64_of(query_mashup_stream(kSection, items))))
             .build()},
    };
  }
  if (target == "datamashup_stream") {
    return {{"one_query.bin", one_query_mashup_stream()},
            {"two_queries.bin", unverifiable_mashup_stream(kSection, metadata_item("Section1/Count", {}))}};
  }
  if (target == "vba_project") return {{"two_modules.bin", vba_project()}};
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer OUT\n");
    return 2;
  }
  const fs::path out = argv[1];
  // These names must match the ones seeds_of tests for: a name known only here would leave an
  // empty folder and still exit with 0.
  for (const std::string_view target : {"workbook_archive", "datamashup_stream", "vba_project"}) {
    const fs::path dir = out / target;
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const auto& [name, bytes] : seeds_of(target)) {
      std::ofstream file(dir / name, std::ios::binary | std::ios::trunc);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // The one check for every failure: `ec` still holds the result of creating the folder, and a
      // stream that failed to open or write stays failed through the flush. Flushing first
      // matters, since buffered bytes could otherwise fail to reach the disk after the check. A
      // folder that already exists sets no error, so the seeds can be written again over old ones.
      if (ec || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        return 1;
      }
    }
  }
  return 0;
}
