// A package diff parses each query text it needs a tree of once: for the
// definition hash, the comparison, the step diff, the rename pairing and the
// warnings alike. An equal pair of texts needs none.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/src/engine/package_diff/package_diff.h"
#include "core/src/formula/power_query/m_parser.h"
#include "core/src/testing/op_summary.h"

namespace gridlark {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

std::string section_of(const Members& members) {
  std::string text = "section Section1;\n";
  for (const auto& [name, expression] : members) text += "shared " + name + " = " + expression + ";\n";
  return text;
}

PbixPackage mashup_package(std::string section) {
  PbixPackage pkg;
  pkg.data_mashup = DataMashup{};
  pkg.data_mashup->package_parts.main_section = std::move(section);
  return pkg;
}

PbixPackage model_package(const Members& queries) {
  PbixPackage pkg;
  pkg.model = TabularModel{};
  for (const auto& [name, expression] : queries) pkg.model->queries.push_back({"Section1/" + name, expression});
  return pkg;
}

TEST(QueryParseCount, EachTextTheDiffReadsIsParsedOnce) {
  struct Case {
    const char* name;
    PbixPackage old_pkg;
    PbixPackage new_pkg;
    Lines ops;
    std::uint64_t parses;
    std::size_t warnings = 0;
  };
  const std::string long_let = "let Source = Table.FromRows({{1}}), Kept = Table.SelectRows(Source, each [Column1] > 0) in Kept";
  const Case cases[] = {
      // Changed: both texts, for the hash and then the step diff. Unchanged:
      // none. Removed and added: one each, for the rename pairing, which
      // finds no pair. Unparsable: tried once although the comparison and the
      // detail both ask for it.
      {"changed, unchanged, added, removed, unparsable",
       mashup_package(section_of({{"Changed", long_let},
                                  {"Same", "1 + 1"},
                                  {"Gone", "\"x\""},
                                  {"Broken", "let a = in a"}})),
       mashup_package(section_of({{"Changed", long_let + " /* more */"},
                                  {"Changed2", "{1, 2}"},
                                  {"Same", "1 + 1"},
                                  {"Broken", "let b = in b"}})),
       {"QueryDefinitionChanged", "QueryDefinitionChanged", "QueryAdded", "QueryRemoved"},
       6},
      {"a step changed",
       mashup_package(section_of({{"Q", long_let}})),
       mashup_package(section_of({{"Q", "let Source = Table.FromRows({{1}}), Kept = Table.SelectRows(Source, each [Column1] > 9) in Kept"}})),
       {"QueryDefinitionChanged"},
       2},
      // Paired by equal definitions, which are then equal texts: no more
      // parses for the definition comparison.
      {"renamed", mashup_package(section_of({{"A", long_let}})), mashup_package(section_of({{"C", long_let}})),
       {"QueryRenamed"},
       2},
      // The old section does not split: a warning and nothing parsed.
      {"list warning", mashup_package("not a section"), mashup_package(section_of({{"Q", long_let}})), {}, 0, 1},
      // A DataMashup against a model's M texts: changes of meaning only, so
      // even a pair that differs in layout alone is parsed, once a side.
      {"a DataMashup against a model", mashup_package(section_of({{"Q", long_let}})),
       model_package({{"Q", long_let + " "}}), {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    const std::uint64_t before = m_parse_count();
    const PackageDiffParts parts = diff_package_parts(c.old_pkg, c.new_pkg, pool, DiffConfig::balanced());
    EXPECT_EQ(m_parse_count() - before, c.parses);
    EXPECT_EQ(testing::op_kinds(parts.ops), c.ops);
    EXPECT_EQ(parts.warnings.size(), c.warnings);
  }
}

}  // namespace
}  // namespace gridlark
