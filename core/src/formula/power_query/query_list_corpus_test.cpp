// The corpus's workbooks and Power BI packages that carry a DataMashup: every
// main section splits, no query is embedded, and the counts stay as known.
// Prints which queries do not parse, and why.
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "core/src/formula/power_query/m_parser.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/testing/corpus_mashups.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

// The test is skipped where there is no corpus. A failed ASSERT ends it at that file, so the
// totals at the end are compared only after every file has been read and split.
TEST(QueryListCorpus, EveryMashupSplitsIntoItsQueries) {
  const std::vector<fs::path> files = testing::corpus_query_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << testing::corpus_dir();

  std::map<std::string, std::size_t> counts;
  std::size_t queries = 0;
  std::size_t parsed = 0;
  for (const fs::path& path : files) {
    const std::string label = fs::relative(path, testing::corpus_dir()).string();
    SCOPED_TRACE(label);
    auto mashup = testing::read_corpus_mashup(path);
    ASSERT_TRUE(mashup) << mashup.error();
    // The outer result tells whether the file could be read, the inner one whether it holds a
    // mashup. A file without one is passed over and does not enter `counts`.
    if (!*mashup) continue;
    auto list = build_queries(**mashup);
    ASSERT_TRUE(list) << section_parse_error_display(list.error());
    EXPECT_TRUE(build_embedded_queries(**mashup).empty());
    counts[label] = list->size();
    queries += list->size();
    for (const Query& query : *list) {
      // A query that does not parse is printed but fails nothing; only the split and the counts
      // are held fixed.
      auto tree = parse_m_expression(query.expression);
      if (tree) {
        ++parsed;
      } else {
        std::cout << "[corpus] " << label << ": " << query.name << " does not parse (error "
                  << static_cast<int>(tree.error()) << ")\n";
      }
    }
  }
  std::cout << "[corpus] " << counts.size() << " files, " << queries << " queries, " << parsed
            << " parse\n";
  // The size is checked before the lookups below, because operator[] adds a label it does not
  // find.
  EXPECT_EQ(counts.size(), 40u);
  EXPECT_EQ(queries, 212u);
  EXPECT_EQ(counts["pq/hohlick__RowsOutline_ExcelWorksheetsRowOutlines_Tester.xlsx"], 6u);
  EXPECT_EQ(counts["pq/apress/Ch2Source/Demos/Excel table.xlsx"], 0u);
  EXPECT_EQ(counts["pbit/ActivityMonitorDisk_50cdf41.pbit"], 49u);
}

}  // namespace
}  // namespace gridlark
