// Hostile and damaged inputs through the roads a user reaches: the workbook
// open (archive, every XML part, the DataMashup item, the VBA project), the
// diff of whatever opened against the undamaged original, and the Power BI
// DataMashup stream. Each mutant must open or give a coded error, and its
// diff must finish; nothing may crash, hang or trip the sanitizers.
//
// Mutants come from fixed seeds, so a failure names the seed that rebuilds
// it. GRIDLARK_MUTANTS raises the count and GRIDLARK_MUTANT_SEED moves the
// first seed, for longer campaigns by hand; GRIDLARK_MUTANT_TRACE prints each
// mutant before it runs, to name the one that hangs; GRIDLARK_MUTANT_DIR keeps
// every mutant there as seed-N.xlsm (for the command-line tool, say).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/src/engine/diff_entry.h"
#include "core/src/readers/datamashup/datamashup.h"
#include "core/src/readers/datamashup/framing.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/mutation.h"
#include "core/src/testing/vba_project_fixture.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

using namespace testing;
namespace fs = std::filesystem;

using Parts = std::vector<std::pair<std::string, std::string>>;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

const std::string kRelsType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The sections of the workbook's DataMashup: two queries, one in a group
// and loaded to a sheet, and a nested package with its own section.
MashupSections mashup_sections() {
  const std::string nested = ZipWriter()
                                 .add("Config/Package.xml", "<Package/>")
                                 .add("Formulas/Section1.m", "section Section1;\r\nshared N = 2;")
                                 .finish();
  MashupSections sections;
  sections.package_parts = bytes_of(
      ZipWriter()
          .add("Config/Package.xml", "<?xml version=\"1.0\"?><Package><Version>2.1</Version></Package>")
          .add("Formulas/Section1.m",
               "section Section1;\r\nshared Sales = let a = 1 in a;\r\nshared #\"Q 2\" = \"x\";")
          .add("Content/inner.package", nested, false)
          .finish());
  sections.permissions = bytes_of(
      "<?xml version=\"1.0\"?><PermissionList><CanEvaluateFuturePackages>false"
      "</CanEvaluateFuturePackages><FirewallEnabled>true</FirewallEnabled></PermissionList>");
  sections.metadata = bytes_of(
      "<?xml version=\"1.0\"?><LocalPackageMetadataFile><Items>"
      "<Item><ItemLocation><ItemType>Formula</ItemType><ItemPath>Section1/Sales</ItemPath>"
      "</ItemLocation><StableEntries><Entry Type=\"FillEnabled\" Value=\"l1\"/>"
      "<Entry Type=\"QueryGroupID\" Value=\"sg1\"/></StableEntries></Item>"
      "<Item><ItemLocation><ItemType>Formula</ItemType><ItemPath>Section1/Q%202</ItemPath>"
      "</ItemLocation><StableEntries/></Item></Items></LocalPackageMetadataFile>");
  return sections;
}

std::string vba_project() {
  VbaProjectFixture project;
  project.modules.push_back(
      {.name = "Module1", .source = "Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub\r\n"});
  project.modules.push_back({.name = "Sheet1", .procedural = false,
                             .source = "Attribute VB_Name = \"Sheet1\"\r\n", .cache_bytes = 40});
  return vba_project_bin(project);
}

// A small workbook with every kind of content the opener reads: numbers,
// shared and inline strings, booleans, errors and formulas on two sheets,
// global and local names, a drawing with a chart, the DataMashup item and a
// VBA project.
XlsxWriter rich_workbook(const std::string& mashup_item, const std::string& vba_bin) {
  std::vector<TestCell> data = {shared("A1", "id"), shared("B1", "name"), shared("C1", "qty"),
                                shared("D1", "total")};
  for (int row = 2; row <= 30; ++row) {
    const std::string r = std::to_string(row);
    data.push_back(num("A" + r, row * 7));
    data.push_back(row % 3 == 0 ? inline_str("B" + r, "item & <" + r + ">")
                                : shared("B" + r, "item " + std::to_string(row % 5)));
    data.push_back(num("C" + r, row * 1.25));
    data.push_back(formula("D" + r, "A" + r + "*C" + r, std::to_string(row * 7 * row * 1.25)));
  }
  data.push_back(boolean("E2", true));
  data.push_back(error("E3", "#DIV/0!"));
  std::string sheet = XlsxWriter::worksheet_xml(data, {}, "A1:E30");
  // The writer's sheet XML gets a drawing reference before the root closes
  // (the sheet is also given as cells, for its shared strings).
  sheet.insert(sheet.rfind("</worksheet>"), "<drawing r:id=\"rId1\"/>");
  const std::string sheet_rels = "<Relationships><Relationship Id=\"rId1\" Type=\"" + kRelsType +
                                 "drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>";
  const std::string drawing =
      "<xdr:wsDr xmlns:xdr=\"x\" xmlns:c=\"c\" xmlns:r=\"r\">"
      "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
      "</xdr:nvGraphicFramePr><c:chart r:id=\"rId1\"/></xdr:graphicFrame></xdr:wsDr>";
  const std::string drawing_rels =
      "<Relationships><Relationship Id=\"rId1\" Target=\"../charts/chart1.xml\"/></Relationships>";
  const std::string chart =
      "<c:chartSpace xmlns:c=\"c\"><c:chart><c:title><c:tx><c:rich><a:p xmlns:a=\"a\"><a:r>"
      "<a:t>Totals</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:lineChart><c:ser>"
      "<c:tx><c:f>Data!$D$1</c:f></c:tx><c:val><c:f>Data!$D$2:$D$30</c:f></c:val></c:ser>"
      "</c:lineChart></c:plotArea></c:chart></c:chartSpace>";
  XlsxWriter writer;
  writer.sheet("Data", data, "A1:E30")
      .sheet("Other Sheet", {num("A1", 1e300), num("B2", -0.0), shared("C3", "\xC3\xA9t\xC3\xA9"),
                             formula("A4", "SUM(Data!A2:A30)", "3255")})
      .defined_name("Total", "Data!$D$2:$D$30")
      .defined_name("Local", "'Other Sheet'!$A$1", 1)
      .defined_name("_xlnm.Print_Area", "Data!$A$1:$E$30", 0)
      .part("xl/worksheets/sheet1.xml", sheet)
      .part("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels)
      .part("xl/drawings/drawing1.xml", drawing)
      .part("xl/drawings/_rels/drawing1.xml.rels", drawing_rels)
      .part("xl/charts/chart1.xml", chart)
      .part("customXml/item1.xml", mashup_item)
      .part("xl/vbaProject.bin", vba_bin);
  return writer;
}

// The entries of an archive, in order, read back whole.
Parts unzip(const std::string& zip_bytes) {
  auto zip = open_zip_container(std::string_view(zip_bytes), ContainerLimits{});
  EXPECT_TRUE(zip) << zip.error().message();
  Parts parts;
  if (!zip) return parts;
  for (const std::string& name : zip->entry_names()) {
    auto bytes = zip->read_part_limited(name);
    EXPECT_TRUE(bytes) << name;
    parts.emplace_back(name, bytes ? *bytes : std::string());
  }
  return parts;
}

std::string rezip(const Parts& parts, bool deflate) {
  ZipWriter zip;
  for (const auto& [name, bytes] : parts) zip.add(name, bytes, deflate);
  return zip.finish();
}

// The offset of the first element's "<" (after any declaration).
std::size_t root_start(std::string_view xml) {
  std::size_t at = xml.find('<');
  while (at != std::string_view::npos && at + 1 < xml.size() &&
         (xml[at + 1] == '?' || xml[at + 1] == '!')) {
    at = xml.find('<', at + 1);
  }
  return at == std::string_view::npos ? xml.size() : at;
}

// Writes mutants to one temporary file, removed with the object.
struct TempFile {
  fs::path path = fs::temp_directory_path() /
                  ("gridlark_hostile_" + std::to_string(::getpid()) + ".xlsm");
  void write(const std::string& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  ~TempFile() { fs::remove(path); }
};

// Where the damage goes.
enum class Target { Archive, StoredArchive, XmlPart, MashupStream, MashupPackage, VbaProject };

struct Mutant {
  Target target;
  std::string what;  // the mutation and the part it hit
  std::string bytes;
  bool root_cut = false;  // an XML part truncated inside its last end tag or earlier
};

class WorkbookMutants {
 public:
  WorkbookMutants()
      : sections_(mashup_sections()),
        stream_(framed_stream(sections_)),
        vba_(vba_project()),
        parts_(unzip(rich_workbook(custom_xml_item(base64_of(stream_)), vba_).build())) {}

  const Parts& parts() const { return parts_; }
  std::string original() const { return rezip(parts_, true); }

  Mutant make(std::uint64_t seed) const {
    Mutator mutator(seed);
    constexpr Target kTargets[] = {Target::Archive,      Target::StoredArchive,
                                   Target::XmlPart,      Target::XmlPart,
                                   Target::XmlPart,      Target::XmlPart,
                                   Target::MashupStream, Target::MashupPackage,
                                   Target::VbaProject};
    const Target target = kTargets[mutator.below(std::size(kTargets))];
    Mutant mutant{target, "", "", false};
    auto with_part = [&](const std::string& name, std::string bytes) {
      Parts parts = parts_;
      for (auto& [part_name, part_bytes] : parts) {
        if (part_name == name) part_bytes = std::move(bytes);
      }
      return rezip(parts, mutator.below(2) == 0);
    };
    switch (target) {
      case Target::Archive:
      case Target::StoredArchive: {
        mutant.bytes = mutator.mutate(rezip(parts_, target == Target::Archive));
        mutant.what = std::string(mutation_name(mutator.last_kind())) + " of the archive";
        break;
      }
      case Target::XmlPart: {
        std::vector<std::size_t> xml;
        for (std::size_t index = 0; index < parts_.size(); ++index) {
          if (!parts_[index].first.ends_with(".bin")) xml.push_back(index);
        }
        const auto& [name, bytes] = parts_[xml[mutator.below(xml.size())]];
        std::string damaged = mutator.mutate(bytes);
        mutant.what = std::string(mutation_name(mutator.last_kind())) + " of " + name;
        // Cut inside the root element. The content types are only looked
        // for, never parsed; a part cut before its root reads as one without
        // content, which loses nothing it held.
        mutant.root_cut = name != "[Content_Types].xml" && mutator.last_kind() == Mutation::Truncate &&
                          damaged.size() > root_start(bytes) && damaged.size() <= bytes.rfind('<');
        mutant.bytes = with_part(name, std::move(damaged));
        break;
      }
      case Target::MashupStream: {
        const std::string damaged = mutator.mutate(stream_);
        mutant.what = std::string(mutation_name(mutator.last_kind())) + " of the DataMashup stream";
        mutant.bytes = with_part("customXml/item1.xml", custom_xml_item(base64_of(damaged)));
        break;
      }
      case Target::MashupPackage: {
        MashupSections sections = sections_;
        const std::string parts(sections.package_parts.begin(), sections.package_parts.end());
        sections.package_parts = bytes_of(mutator.mutate(parts));
        mutant.what = std::string(mutation_name(mutator.last_kind())) + " of the package parts";
        mutant.bytes = with_part("customXml/item1.xml",
                                 custom_xml_item(base64_of(framed_stream(sections))));
        break;
      }
      case Target::VbaProject: {
        mutant.bytes = with_part("xl/vbaProject.bin", mutator.mutate(vba_));
        mutant.what = std::string(mutation_name(mutator.last_kind())) + " of the VBA project";
        break;
      }
    }
    return mutant;
  }

 private:
  MashupSections sections_;
  std::string stream_;
  std::string vba_;
  Parts parts_;
};

// Opens the file and, when it opens, diffs it both ways against `original`.
// Failures are reported with `trace` (the seed and the damage).
void open_and_diff(const std::string& path, const WorkbookPackage& original, const Mutant& mutant,
                   const std::string& trace) {
  auto opened = open_workbook_package(path, "new");
  if (!opened) {
    const OpenError& error = opened.error();
    ASSERT_TRUE(error.package) << trace << ": " << error.message();
    EXPECT_TRUE(error.package->message().starts_with("[")) << trace << ": " << error.message();
    return;
  }
  EXPECT_FALSE(mutant.root_cut) << trace << ": a truncated part opened as a whole one";
  DiffReport forward = workbook_report(original, *opened, DiffConfig::balanced());
  DiffReport backward = workbook_report(*opened, original, DiffConfig::fastest());
  // A change seen one way is seen the other way.
  if (forward.complete && backward.complete) {
    EXPECT_EQ(forward.ops.empty(), backward.ops.empty()) << trace;
  }
}

TEST(HostileInput, MutatedWorkbooksOpenOrFailWithACode) {
  const WorkbookMutants mutants;
  const TempFile file;
  file.write(mutants.original());
  auto original = open_workbook_package(file.path.string(), "old");
  ASSERT_TRUE(original) << original.error().message();
  ASSERT_EQ(original->workbook.sheets.size(), 2u);
  ASSERT_EQ(original->workbook.charts.size(), 1u);
  ASSERT_EQ(original->workbook.named_ranges.size(), 3u);
  ASSERT_TRUE(original->data_mashup);
  ASSERT_EQ(original->data_mashup->metadata.formulas.size(), 2u);
  ASSERT_TRUE(original->vba_modules);
  ASSERT_EQ(original->vba_modules->size(), 2u);
  {
    const DiffReport same = workbook_report(*original, *original, DiffConfig::balanced());
    ASSERT_TRUE(same.ops.empty());
  }

  const std::uint64_t first = env_number("GRIDLARK_MUTANT_SEED", 1);
  const std::uint64_t count = env_number("GRIDLARK_MUTANTS", 1500);
  const bool trace_each = env_number("GRIDLARK_MUTANT_TRACE", 0) != 0;
  const char* keep_dir = std::getenv("GRIDLARK_MUTANT_DIR");
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const Mutant mutant = mutants.make(seed);
    const std::string trace = "seed " + std::to_string(seed) + " (" + mutant.what + ")";
    if (trace_each) fmt::print(stderr, "{}\n", trace);
    file.write(mutant.bytes);
    if (keep_dir != nullptr) {
      std::ofstream(fs::path(keep_dir) / ("seed-" + std::to_string(seed) + ".xlsm"), std::ios::binary)
          << mutant.bytes;
    }
    ASSERT_NO_FATAL_FAILURE(open_and_diff(file.path.string(), *original, mutant, trace));
    if (::testing::Test::HasFailure()) break;
  }
}

// The Power BI road: the root "DataMashup" part read straight into framing
// and the decoders, without the Base64 layer.
TEST(HostileInput, MutatedDataMashupStreamsDecodeOrFail) {
  const std::string stream = framed_stream(mashup_sections());
  const NoDataProtectionDecryptor decryptor;
  const std::uint64_t first = env_number("GRIDLARK_MUTANT_SEED", 1);
  const std::uint64_t count = env_number("GRIDLARK_MUTANTS", 1500);
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Mutator mutator(seed);
    const std::string damaged = mutator.mutate(stream);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (" +
                 std::string(mutation_name(mutator.last_kind())) + ")");
    auto raw = parse_framing(damaged);
    if (!raw) {
      EXPECT_FALSE(raw.error().message().empty());
      continue;
    }
    auto mashup = build_data_mashup(*raw, decryptor);
    if (!mashup) {
      EXPECT_FALSE(mashup.error().message().empty());
    }
  }
}

// The corpus, its hostile files included, through open and a diff of each
// workbook against itself, which must find nothing. Skipped when absent.
TEST(HostileInput, CorpusWorkbooksDiffCleanAgainstThemselves) {
  const fs::path corpus = testing::corpus_dir();
  std::vector<fs::path> files;
  if (fs::is_directory(corpus)) {
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (entry.is_regular_file() &&
          (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm")) {
        files.push_back(entry.path());
      }
    }
  }
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    auto package = open_workbook_package(path.string(), "old");
    if (!package) {
      ASSERT_TRUE(package.error().package) << package.error().message();
      EXPECT_TRUE(package.error().package->message().starts_with("[")) << package.error().message();
      continue;
    }
    const DiffReport report = workbook_report(*package, *package, DiffConfig::balanced());
    EXPECT_TRUE(report.ops.empty()) << report.ops.size() << " operations";
  }
}

}  // namespace
}  // namespace gridlark
