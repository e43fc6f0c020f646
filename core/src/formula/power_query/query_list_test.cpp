/*
 * Tests build_queries and build_embedded_queries on mashups put together in memory. mashup_of
 * takes the section texts and the records, and `loaded` makes a record that differs from the
 * connection-only default. Where expressions are read, the mashup is kept in a variable, since
 * they view its text.
 */
#include "core/src/formula/power_query/query_list.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// Loading to a sheet and having a group both differ from the default, so a test can tell a matched
// record from the fallback.
QueryMetadata loaded(std::string section, std::string formula, std::string group) {
  QueryMetadata record;
  // The path is built first, as the two strings are moved from below.
  record.item_path = section + "/" + formula;
  record.section_name = std::move(section);
  record.formula_name = std::move(formula);
  record.group_path = std::move(group);
  record.load_to_sheet = true;
  record.is_connection_only = false;
  return record;
}

DataMashup mashup_of(std::string main_section, std::vector<QueryMetadata> formulas = {},
                     std::vector<EmbeddedContent> embedded = {}) {
  DataMashup mashup;
  mashup.package_parts.main_section = std::move(main_section);
  mashup.package_parts.embedded_contents = std::move(embedded);
  mashup.metadata.formulas = std::move(formulas);
  return mashup;
}

// Four members meet three records: B and "Sales Data" find theirs, A has none, and c meets only a
// record spelt in the other case.
TEST(QueryList, MatchesMetadataByExactSectionAndMember) {
  const DataMashup mashup = mashup_of(
      "section Section1;\nshared A = 1;\nshared B = 2;\nshared #\"Sales Data\" = 3;\nshared c = 4;",
      {loaded("Section1", "B", "G1"), loaded("Section1", "Sales Data", "G2"),
       loaded("Section1", "C", "G3")});
  auto queries = build_queries(mashup);
  ASSERT_TRUE(queries);
  ASSERT_EQ(queries->size(), 4u);

  const Query& a = (*queries)[0];
  EXPECT_EQ(a.name, "Section1/A");
  EXPECT_EQ(a.section_member, "A");
  EXPECT_EQ(a.expression, "1");
  // Only the three names are set; the rest stays as in a new QueryMetadata, which is what the
  // fallback must give.
  QueryMetadata fallback;
  fallback.item_path = "Section1/A";
  fallback.section_name = "Section1";
  fallback.formula_name = "A";
  EXPECT_EQ(a.metadata, fallback);

  EXPECT_EQ((*queries)[1].metadata, loaded("Section1", "B", "G1"));
  EXPECT_EQ((*queries)[2].name, "Section1/Sales Data");
  EXPECT_EQ((*queries)[2].metadata.group_path, "G2");
  // Metadata spelt "C" does not match the member "c".
  EXPECT_TRUE((*queries)[3].metadata.is_connection_only);
  EXPECT_FALSE((*queries)[3].metadata.group_path);
}

// A takes index 0 and B index 1; the second A then overwrites index 0, so the list reads A = 3, B
// = 2.
TEST(QueryList, LaterRecordAndLaterMemberWin) {
  const DataMashup mashup =
      mashup_of("section S;\nshared A = 1;\nshared B = 2;\nshared A = 3;",
                {loaded("S", "A", "first"), loaded("S", "A", "second")});
  auto queries = build_queries(mashup);
  ASSERT_TRUE(queries);
  ASSERT_EQ(queries->size(), 2u);
  EXPECT_EQ((*queries)[0].name, "S/A");
  EXPECT_EQ((*queries)[0].expression, "3");
  EXPECT_EQ((*queries)[0].metadata.group_path, "second");
  EXPECT_EQ((*queries)[1].name, "S/B");
}

// The main document has no header, yet the embedded ones are still read. The record's section and
// formula are spelt just like those of the first embedded query, so a lookup would find it; the
// connection-only result shows that none takes place.
TEST(QueryList, EmbeddedQueriesIgnoreMetadataAndSkipBrokenDocuments) {
  const DataMashup mashup = mashup_of(
      "no header here", {loaded("Embedded/Content/abc.package/Section1", "Q", "G")},
      {{"Content/abc.package", "section Section1;\nshared Q = 1;"},
       {"Content/broken", "shared X = 1;"},
       {"Content/def", "section Section1;\nshared R = 2;\nshared Q = 3;"}});
  auto main = build_queries(mashup);
  ASSERT_FALSE(main);
  EXPECT_EQ(main.error(), SectionParseError::MissingSectionHeader);

  const std::vector<Query> embedded = build_embedded_queries(mashup);
  // One query from the first document, none from the one without a header and two from the last.
  ASSERT_EQ(embedded.size(), 3u);
  EXPECT_EQ(embedded[0].name, "Embedded/Content/abc.package/Section1/Q");
  EXPECT_EQ(embedded[0].metadata.item_path, embedded[0].name);
  EXPECT_EQ(embedded[0].metadata.section_name, "Embedded/Content/abc.package/Section1");
  EXPECT_EQ(embedded[0].metadata.formula_name, "Q");
  EXPECT_TRUE(embedded[0].metadata.is_connection_only);
  EXPECT_FALSE(embedded[0].metadata.group_path);
  EXPECT_EQ(embedded[1].name, "Embedded/Content/def/Section1/R");
  EXPECT_EQ(embedded[2].name, "Embedded/Content/def/Section1/Q");

  EXPECT_TRUE(build_embedded_queries(mashup_of("section S;")).empty());
}

}  // namespace
}  // namespace gridlark
