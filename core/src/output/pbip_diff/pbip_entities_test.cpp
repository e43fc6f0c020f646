/*
 * Pins down which objects the extractor finds in report and model texts, and the label, key and
 * exact content of each. Most cases pass a small document through the extract helper, which
 * flattens the entity map into a list of Seen values in map order, so one comparison covers
 * identity, order and content together. Cases about the error flag, an absent side or the ranges
 * themselves call extract_pbip_entities directly.
 */
#include "core/src/output/pbip_diff/pbip_entities.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// An entity with its content range already resolved to bytes. Comparing these ignores offsets, so
// two texts that place the same object differently still compare equal.
struct Seen {
  PbipEntityKind kind;
  std::string label;
  std::string key;
  std::string content;

  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Seen.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << pbip_entity_kind_debug(seen.kind) << " " << seen.label << " @" << seen.key << " {" << seen.content << "}";
}

// Where a report part that lists its objects, and a model file, lie.
constexpr std::string_view kReportPath = "R.Report/definition/report.json";
constexpr std::string_view kModelPath = "M.SemanticModel/definition/tables/T.tmdl";

// An empty path is replaced by one that suits the type: the model path for Model, the report path
// for Report and Other. Contents are copied because the item store dies with the local entities,
// and a missing key becomes an empty string.
std::vector<Seen> extract(PbipDocType type, std::string_view text, std::string_view path = {}) {
  if (path.empty()) path = type == PbipDocType::Model ? kModelPath : kReportPath;
  const PbipEntities entities = extract_pbip_entities(type, path, PbipSideText{text, false});
  std::vector<Seen> out;
  for (const auto& [id, entity] : entities.by_id) {
    out.push_back(Seen{entity.kind, entity.label, entity.key.value_or(""),
                       std::string(pbip_content(entity.content, text, entities.items))});
  }
  return out;
}

TEST(PbipEntities, ReportMembersAtTheTopLevel) {
  // Each list tries its own label members. The first page takes displayName over name; the last
  // three pages all fall back to "page", so only the one at index 2 is kept. The first visual's
  // title is an object, not a string, so its name is used. The nested "pages" under "other" is not
  // at the top level and is ignored.
  const std::string_view doc = R"({
    "pages": [{"name": "p", "displayName": "Sales"}, {"name": "q"}, {"z": 1}, {"z": 2}, "text"],
    "visuals": [{"title": {"text": "T"}, "name": "v1"}, {"id": "v2"}, 7],
    "theme": null,
    "bookmarks": [{"displayName": "B", "x": [1e2]}],
    "other": {"pages": [{"name": "nested"}]}
  })";
  // The order is by kind, then by label bytes, not by position: "Sales" precedes "page" because
  // capitals sort before small letters. Keys keep the index in the list, so "q" is still /pages/1.
  // Canonical JSON sorts the members and writes 1e2 as 100.0.
  EXPECT_EQ(extract(PbipDocType::Report, doc),
            (std::vector<Seen>{
                {PbipEntityKind::Page, "Sales", "/pages/0", "{\n  \"displayName\": \"Sales\",\n  \"name\": \"p\"\n}\n"},
                {PbipEntityKind::Page, "page", "/pages/2", "{\n  \"z\": 1\n}\n"},  // later unnamed pages dropped
                {PbipEntityKind::Page, "q", "/pages/1", "{\n  \"name\": \"q\"\n}\n"},
                {PbipEntityKind::Visual, "v1", "/visuals/0", "{\n  \"name\": \"v1\",\n  \"title\": {\n    \"text\": \"T\"\n  }\n}\n"},
                {PbipEntityKind::Visual, "v2", "/visuals/1", "{\n  \"id\": \"v2\"\n}\n"},
                {PbipEntityKind::Visual, "visual", "/visuals/2", "7\n"},
                {PbipEntityKind::Theme, "theme", "/theme", "null\n"},
                {PbipEntityKind::Bookmark, "B", "/bookmarks/0", "{\n  \"displayName\": \"B\",\n  \"x\": [\n    100.0\n  ]\n}\n"},
            }));
}

TEST(PbipEntities, ReportDocumentsThatYieldNothing) {
  // In turn: an empty list, two "pages" members that are not arrays, a root that is not an object,
  // broken JSON, a blank text, and a byte-order mark before valid JSON, which a model text may
  // carry but a report may not.
  for (const char* doc : {R"({"pages": []})", R"({"pages": {"a": 1}})", R"({"pages": "p"})", "[1]", "{not json",
                          "   \n", "\xEF\xBB\xBF{\"theme\": 1}"}) {
    EXPECT_TRUE(extract(PbipDocType::Report, doc).empty()) << doc;
  }
  // The text would yield table T on its own; the error flag alone suppresses it.
  EXPECT_TRUE(extract_pbip_entities(PbipDocType::Model, kModelPath, PbipSideText{"table T\n", true}).by_id.empty());
  EXPECT_TRUE(extract_pbip_entities(PbipDocType::Model, kModelPath, std::nullopt).by_id.empty());
  EXPECT_TRUE(extract(PbipDocType::Other, "table T\n").empty());
}

TEST(PbipEntities, ModelObjectsByKeywordAndIndentation) {
  // The relationship at indentation 0 closes table Sales, so the column below it is plain "Loose"
  // rather than "Sales.Loose". "Table Upper" has the wrong case, "table " has no name and "ref
  // table Sales" does not begin with the keyword, so none of them is an object. The repeated
  // Amount yields no entity, yet its line stays in the content of Sales.
  const std::string_view doc =
      "table Sales\n"
      "\tmeasure 'Total' = SUM(Sales[Amount])\n"
      "\tcolumn Amount\n"
      "\t\tdataType: decimal\n"
      "\n"
      "\tcolumn Amount\n"  // a repeated identity keeps the first
      "relationship r1\n"
      "\tcolumn Loose\n"
      "Table Upper\n"
      "table \n"
      "ref table Sales\n"
      "table Last\n"
      "  column c\n"
      "\n";
  // A block runs up to the next non-blank line that is not indented deeper, so the blank line
  // after dataType belongs to Amount, and the one at the end to both Last and its column.
  EXPECT_EQ(extract(PbipDocType::Model, doc),
            (std::vector<Seen>{
                {PbipEntityKind::Table, "Last", "table:Last", "table Last\n  column c\n\n"},
                {PbipEntityKind::Table, "Sales", "table:Sales",
                 "table Sales\n\tmeasure 'Total' = SUM(Sales[Amount])\n\tcolumn Amount\n\t\tdataType: decimal\n\n"
                 "\tcolumn Amount\n"},
                {PbipEntityKind::Column, "Last.c", "column:Last.c", "  column c\n\n"},
                {PbipEntityKind::Column, "Loose", "column:Loose", "\tcolumn Loose\n"},
                {PbipEntityKind::Column, "Sales.Amount", "column:Sales.Amount", "\tcolumn Amount\n\t\tdataType: decimal\n\n"},
                {PbipEntityKind::Measure, "Sales.'Total'", "measure:Sales.'Total'",
                 "\tmeasure 'Total' = SUM(Sales[Amount])\n"},
                {PbipEntityKind::Relationship, "r1", "relationship:r1", "relationship r1\n\tcolumn Loose\n"},
            }));
}

TEST(PbipEntities, DescriptionLinesBeginTheObjectBelowThem) {
  // The two lines above Orders have its indentation, so they start its block and also end the
  // block of Amount. The line above dataType is deeper and stays inside Amount. The blank line
  // before Lone cuts off the description above it, which then belongs to the table's block only.
  const std::string_view doc =
      "/// The sales\n"
      "table Sales\n"
      "\tcolumn Amount\n"
      "\t\t/// not above an object at its indentation\n"
      "\t\tdataType: decimal\n"
      "\t/// Orders counted\n"
      "\t/// once each\n"
      "\tmeasure Orders = 1\n"
      "\n"
      "\t/// after a blank line\n"
      "\n"
      "\tmeasure Lone = 2\n";
  EXPECT_EQ(extract(PbipDocType::Model, doc),
            (std::vector<Seen>{
                {PbipEntityKind::Table, "Sales", "table:Sales", std::string(doc)},
                {PbipEntityKind::Column, "Sales.Amount", "column:Sales.Amount",
                 "\tcolumn Amount\n\t\t/// not above an object at its indentation\n\t\tdataType: decimal\n"},
                {PbipEntityKind::Measure, "Sales.Lone", "measure:Sales.Lone", "\tmeasure Lone = 2\n"},
                {PbipEntityKind::Measure, "Sales.Orders", "measure:Sales.Orders",
                 "\t/// Orders counted\n\t/// once each\n\tmeasure Orders = 1\n\n"},
            }));
}

// A file saved again with a UTF-8 byte-order mark holds the same objects:
// its first table is neither removed nor changed.
TEST(PbipEntities, AByteOrderMarkIsNoPartOfTheFirstObject) {
  const std::string doc = "table Sales\n\tmeasure Orders = 1\n\tcolumn Amount\n";
  EXPECT_EQ(extract(PbipDocType::Model, "\xEF\xBB\xBF" + doc), extract(PbipDocType::Model, doc));
  // Without this, two empty results would also satisfy the comparison above.
  EXPECT_EQ(extract(PbipDocType::Model, "\xEF\xBB\xBF" + doc).size(), 3u);
}

TEST(PbipEntities, WhereTheFileLiesDecidesWhatItHolds) {
  // The inner "pages" list would give a page of its own if this text were read as a listing. Read
  // as a page file it is content only, and the label comes from the path, not from displayName.
  const std::string_view page = R"({"name": "p1", "displayName": "Sales", "pages": [{"name": "x"}]})";
  const std::string page_json = "{\n  \"displayName\": \"Sales\",\n  \"name\": \"p1\",\n  \"pages\": [\n"
                                "    {\n      \"name\": \"x\"\n    }\n  ]\n}\n";
  struct Case {
    const char* name;
    PbipDocType type;
    std::string_view path;
    std::string_view text;
    std::vector<Seen> seen;
  };
  const std::string_view model = "table T\n\tcolumn c\n";
  // The visual's root is an array: a file that is one object accepts any readable JSON, while a
  // listing must be a JSON object. The last three cases share a model text that has objects, so
  // their empty results come from the path alone.
  const Case cases[] = {
      {"page", PbipDocType::Report, "R.Report/definition/pages/ReportSection1/page.json", page,
       {{PbipEntityKind::Page, "ReportSection1", "R.Report/definition/pages/ReportSection1/page.json", page_json}}},
      {"visual", PbipDocType::Report, "pages/p/visuals/v1/visual.json", "[1]",
       {{PbipEntityKind::Visual, "v1", "pages/p/visuals/v1/visual.json", "[\n  1\n]\n"}}},
      {"bookmark", PbipDocType::Report, "bookmarks/B1.bookmark.json", "{}",
       {{PbipEntityKind::Bookmark, "B1", "bookmarks/B1.bookmark.json", "{}\n"}}},
      {"unreadable_page", PbipDocType::Report, "pages/p/page.json", "{not json", {}},
      {"culture", PbipDocType::Model, "M.SemanticModel/definition/cultures/pt-BR.tmdl", model, {}},
      {"script", PbipDocType::Model, "M.SemanticModel/TMDLScripts/Script 1.tmdl", model, {}},
      {"loose", PbipDocType::Model, "m.tmdl", model, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract(c.type, c.text, c.path), c.seen) << c.name;
}

TEST(PbipEntities, MeasureAndColumnLabelsEndAtTheirEqualsSign) {
  struct Case {
    std::string_view line;
    std::vector<std::string> labels;  // of the measures and columns, in map order
  };
  // An equals sign inside quotes does not end the name, and the doubled quote in 'it''s = x'
  // closes and reopens the quoting. An unclosed quote runs to the end of the line, so "= 3"
  // becomes part of the name. With nothing before the equals sign there is no object. No table is
  // open, so labels carry no table prefix.
  const Case cases[] = {
      {"measure '# Sales' = COUNTROWS('Sales')", {"'# Sales'"}},
      {"measure '# Sales' =", {"'# Sales'"}},
      {"measure Plain", {"Plain"}},
      {"measure 'a = b' = 1", {"'a = b'"}},
      {"measure 'it''s = x' = 2", {"'it''s = x'"}},
      {"measure 'unclosed = 3", {"'unclosed = 3"}},
      {"column Doubled = [Amount] * 2", {"Doubled"}},
      {"measure = 1", {}},
      {"column   =", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    // The result owns its strings, so the temporary text need not outlive the call.
    for (const Seen& seen : extract(PbipDocType::Model, std::string(c.line) + "\n")) labels.push_back(seen.label);
    EXPECT_EQ(labels, c.labels) << c.line;
  }
}

TEST(PbipEntities, NestedBlocksAreRangesOfTheText) {
  // Each line one level deeper: every block runs to the end of the text.
  std::string doc;
  for (int line = 0; line < 2000; ++line) doc += std::string(static_cast<std::size_t>(line), ' ') + "column c" + std::to_string(line) + "\n";
  // Calls the extractor directly, since the extract helper would copy each of the 2000 nested
  // blocks.
  const PbipEntities entities = extract_pbip_entities(PbipDocType::Model, kModelPath, PbipSideText{doc, false});
  ASSERT_EQ(entities.by_id.size(), 2000u);
  // Model contents stay ranges of the text; only report objects fill the item store.
  EXPECT_TRUE(entities.items.empty());
  for (const auto& [id, entity] : entities.by_id) {
    EXPECT_EQ(entity.content.offset + entity.content.length, doc.size()) << entity.label;
  }
}

}  // namespace
}  // namespace gridlark
