/*
 * Builds small in-memory projects, diffs them and checks which documents and entities come out, in
 * which order and with what content. The project helper normalises and hashes each raw text before
 * diff_pbip_projects sees it, so the tests cover normalising and comparing together. The summary
 * helper then flattens a result into plain lines, documents first, which one comparison can check
 * in full. Contents are read through pbip_old_content and pbip_new_content, which need the result
 * that the entity came from.
 */
#include "core/src/output/pbip_diff/pbip_project_diff.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/model/pbip_project/pbip_hash.h"
#include "core/src/output/pbip_normalize/normalize_pbip_text.h"

namespace gridlark {
namespace {

// An error set here overrides what the normaliser reports; left at nullopt, the normaliser's own
// outcome decides.
struct Doc {
  std::string path;
  PbipDocType type;
  std::string raw;
  std::optional<std::string> error = std::nullopt;
};

// A project as a scan of these documents would give.
PbipProject project(const std::vector<Doc>& docs) {
  // Documents keep the order in which the test lists them, so a test can hand over unsorted paths.
  PbipProject out;
  for (const Doc& doc : docs) {
    PbipDocument document{.path = doc.path, .doc_type = doc.type};
    auto normalized = normalize_pbip_text(doc.type, doc.raw, PbipProfile::Balanced);
    // When normalising fails the raw text stands in, with its line ends untouched, and the failure
    // becomes the document's error below.
    document.text = normalized ? normalized->text : doc.raw;
    document.error = doc.error ? doc.error : (normalized ? std::nullopt : std::optional(normalized.error()));
    // The hash covers the normalised text, so it must come after the text is set; hashing the raw
    // text would make line ends count as changes.
    document.hash = pbip_text_hash(document.text);
    out.documents.push_back(std::move(document));
  }
  return out;
}

// Entity lines are indented by two spaces, which sets them apart from document lines, and both
// groups keep the order of the result, so a wrong order fails a test as a wrong change kind does.
std::vector<std::string> summary(const PbipDiffResult& result) {
  std::vector<std::string> out;
  for (const PbipDocumentDiff& doc : result.documents) {
    out.push_back(doc.path + " " + std::string(pbip_change_kind_name(doc.change)));
  }
  for (const PbipEntityDiff& entity : result.entities) {
    out.push_back("  " + entity.doc_path + " " + std::string(pbip_entity_kind_debug(entity.kind)) + " " +
                  entity.label + " " + std::string(pbip_change_kind_name(entity.change)));
  }
  return out;
}

// One measure has its expression on the declaration line and the other on the line below, so the
// tests can edit either form.
constexpr std::string_view kModel =
    "table Sales\n"
    "\tmeasure Total = SUM(Sales[Amount])\n"
    "\tmeasure Avg =\n"
    "\t\tAVERAGE(Sales[Amount])\n"
    "\tcolumn Amount\n";

TEST(PbipProjectDiff, EqualProjectsGiveNothing) {
  const PbipProject old_project = project({{"m.tmdl", PbipDocType::Model, std::string(kModel)},
                                           {"r.pbir", PbipDocType::Report, R"({"id":"0a1b2c3d-0000-1111-2222-333344445555"})"}});
  // Line ends, trailing blanks and GUIDs under id-like members do not count.
  std::string crlf;
  // Each line feed becomes a blank, CR and LF: "table Sales\n" turns into "table Sales \r\n",
  // which normalising brings back to the first form.
  for (const char c : kModel) crlf += c == '\n' ? std::string(" \r\n") : std::string(1, c);
  const PbipProject new_project = project({{"m.tmdl", PbipDocType::Model, crlf},
                                           {"r.pbir", PbipDocType::Report, R"({ "id": "ffffffff-0000-1111-2222-333344445555" })"}});
  // The two ids differ in their first eight digits only, and both normalise to GUID_0001; the
  // added blanks inside the braces vanish in the canonical JSON.
  const PbipDiffResult result = diff_pbip_projects(old_project, new_project);
  EXPECT_TRUE(result.documents.empty());
  EXPECT_TRUE(result.entities.empty());
}

TEST(PbipProjectDiff, ChangedExpressionsAndTheirEntities) {
  std::string below(kModel);
  // AVERAGE stands on the line below "measure Avg =", so the declaration line stays equal and only
  // the continuation line differs.
  below.replace(below.find("AVERAGE"), 7, "MEDIAN");
  std::string on_line(kModel);
  on_line.replace(on_line.find("SUM"), 3, "MAX");
  // The one-line measure's expression moved to the line below: still one measure.
  std::string moved(kModel);
  // Takes out the blank before SUM and puts in a line feed and two tabs, so "= SUM(" becomes "="
  // and an indented "SUM(" on the next line, with no trailing blank left over.
  moved.replace(moved.find(" SUM"), 1, "\n\t\t");
  // Here b comes before a, while the new project has them the other way round; the expected result
  // is in path order all the same.
  const PbipProject old_project = project({{"definition/b.tmdl", PbipDocType::Model, std::string(kModel)},
                                           {"definition/a.tmdl", PbipDocType::Model, std::string(kModel)},
                                           {"definition/c.tmdl", PbipDocType::Model, std::string(kModel)},
                                           {"definition/gone.tmdl", PbipDocType::Model, "relationship r\n"}});
  const PbipProject new_project = project({{"definition/a.tmdl", PbipDocType::Model, below},
                                           {"definition/b.tmdl", PbipDocType::Model, on_line},
                                           {"definition/c.tmdl", PbipDocType::Model, moved},
                                           {"new.pbir", PbipDocType::Report, R"({"pages":[{"name":"P"}]})"}});
  const PbipDiffResult result = diff_pbip_projects(old_project, new_project);
  // A changed measure is expected to mark its table as modified too, so each edited model document
  // gives two entity lines, the table first.
  EXPECT_EQ(summary(result), (std::vector<std::string>{
                                 "definition/a.tmdl modified",
                                 "definition/b.tmdl modified",
                                 "definition/c.tmdl modified",
                                 "definition/gone.tmdl removed",
                                 "new.pbir added",
                                 "  definition/a.tmdl Table Sales modified",
                                 "  definition/a.tmdl Measure Sales.Avg modified",
                                 "  definition/b.tmdl Table Sales modified",
                                 "  definition/b.tmdl Measure Sales.Total modified",
                                 "  definition/c.tmdl Table Sales modified",
                                 "  definition/c.tmdl Measure Sales.Total modified",
                                 "  definition/gone.tmdl Relationship r removed",
                                 "  new.pbir Page P added",
                             }));
  // Indices count the entity lines above from zero: 0 is the table in a.tmdl, 1 its Avg measure,
  // and 5 the Total measure in c.tmdl.
  const PbipEntityDiff& avg = result.entities[1];
  EXPECT_EQ(avg.key, "measure:Sales.Avg");
  EXPECT_EQ(pbip_old_content(result, avg), "\tmeasure Avg =\n\t\tAVERAGE(Sales[Amount])\n");
  EXPECT_EQ(pbip_new_content(result, avg), "\tmeasure Avg =\n\t\tMEDIAN(Sales[Amount])\n");
  // A report entity's content starts at the left margin as JSON of its own, not as the indented
  // piece of the document text inside "pages".
  EXPECT_EQ(pbip_new_content(result, result.entities.back()), "{\n  \"name\": \"P\"\n}\n");
  EXPECT_EQ(pbip_old_content(result, result.entities.back()), "");
  EXPECT_EQ(pbip_new_content(result, result.entities[5]), "\tmeasure Total =\n\t\tSUM(Sales[Amount])\n");
  EXPECT_FALSE(result.documents[4].old_side.has_value());
  EXPECT_EQ(result.documents[4].artifact, "Report");
}

TEST(PbipProjectDiff, ErrorsDecideLikeContent) {
  // Both texts are empty and normalise to the same single line feed, so the hashes agree and only
  // the errors can make a difference.
  const auto pair = [](std::optional<std::string> old_error, std::optional<std::string> new_error) {
    return diff_pbip_projects(project({{"x.tmdl", PbipDocType::Model, "", old_error}}),
                              project({{"x.tmdl", PbipDocType::Model, "", new_error}}));
  };
  EXPECT_TRUE(pair("e", "e").documents.empty());
  EXPECT_EQ(pair("e1", "e2").documents.size(), 1u);
  EXPECT_EQ(pair(std::nullopt, "e").documents.size(), 1u);
  // A document that turns into unreadable JSON loses all its entities.
  const PbipDiffResult broken = diff_pbip_projects(project({{"r.pbir", PbipDocType::Report, R"({"pages":[{"name":"P"}]})"}}),
                                                   project({{"r.pbir", PbipDocType::Report, R"({"pages":[)"}}));
  // The array is never closed, so the new side carries raw text and an error. The document is
  // still modified, not removed, because both projects hold its path.
  EXPECT_EQ(summary(broken), (std::vector<std::string>{"r.pbir modified", "  r.pbir Page P removed"}));
  ASSERT_TRUE(broken.documents[0].new_side->error.has_value());
}

TEST(PbipProjectDiff, PairTypes) {
  // Matched by path, never by content; a pair of different types takes the one that is not Other.
  const PbipDiffResult result =
      diff_pbip_projects(project({{"definition/x", PbipDocType::Other, "a"}, {"y", PbipDocType::Report, "{}"}}),
                         project({{"definition/x", PbipDocType::Model, "table T"}, {"y", PbipDocType::Model, "b"}}));
  ASSERT_EQ(result.documents.size(), 2u);
  EXPECT_EQ(result.documents[0].doc_type, PbipDocType::Model);
  // Report against Model are two different types and neither is Other, so the pair falls back to
  // Other, has no artifact and yields no entities.
  EXPECT_EQ(result.documents[1].doc_type, PbipDocType::Other);
  EXPECT_FALSE(result.documents[1].artifact.has_value());
  // The Other side contributes no entities, the Model side its table.
  EXPECT_EQ(summary(result),
            (std::vector<std::string>{"definition/x modified", "y modified", "  definition/x Table T added"}));
}

}  // namespace
}  // namespace gridlark
