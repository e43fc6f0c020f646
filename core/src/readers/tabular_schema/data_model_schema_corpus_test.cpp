// The DataModelSchema parts of the real templates in the shared corpus: all
// are UTF-16LE without a byte-order mark, and the largest stores multi-line
// expressions as arrays of lines.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/src/formula/dax/dax_parser.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/tabular_schema/data_model_schema.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

struct Counts {
  std::size_t tables = 0;
  std::size_t columns = 0;
  std::size_t measures = 0;
  std::size_t relationships = 0;
  std::size_t queries = 0;  // M partitions and shared expressions
  bool operator==(const Counts&) const = default;
};

TEST(DataModelSchemaCorpus, RealTemplatesReadWithTheirCounts) {
  const struct {
    const char* file;
    Counts counts;
  } cases[] = {
      {"ActivityMonitorDisk_50cdf41.pbit", {19, 174, 40, 16, 49}},
      // Five of its columns are internal row numbers, left out.
      {"DatasetsSchema_74bb0fa.pbit", {5, 36, 6, 3, 20}},
      {"DatasetsSchema_HEAD.pbit", {5, 36, 6, 3, 19}},
  };
  std::vector<std::string> expressions;
  for (const auto& c : cases) {
    const std::filesystem::path path = testing::corpus_dir() / "pbit" / c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present: " << path;
    std::expected<ZipContainer, ContainerError> zip = open_zip_container_file(path.string(), ContainerLimits{});
    ASSERT_TRUE(zip) << c.file;
    std::expected<std::string, ContainerError> part = zip->read_part_limited("DataModelSchema");
    ASSERT_TRUE(part) << c.file;
    std::expected<TabularModel, PackageError> model = parse_data_model_schema(*part);
    ASSERT_TRUE(model) << c.file << ": " << model.error().message();
    Counts counts{model->tables.size(), 0, model->measures.size(), model->relationships.size(),
                  model->queries.size()};
    for (const ModelTable& table : model->tables) counts.columns += table.columns.size();
    for (const ModelMeasure& measure : model->measures) expressions.push_back(measure.expression);
    for (const ModelTable& table : model->tables) {
      for (const ModelColumn& column : table.columns) {
        if (column.expression) expressions.push_back(*column.expression);
      }
    }
    EXPECT_EQ(counts, c.counts) << c.file << ": " << counts.tables << "/" << counts.columns << "/"
                                << counts.measures << "/" << counts.relationships << "/" << counts.queries;
  }
  // Every real expression hashes or fails with one of the parser's messages.
  std::size_t parsed = 0;
  for (const std::string& expression : expressions) {
    std::expected<std::uint64_t, std::string> hash = parse_dax(expression);
    if (hash) {
      ++parsed;
      continue;
    }
    const std::string& message = hash.error();
    EXPECT_TRUE(message.starts_with("unexpected") || message.starts_with("expected") ||
                message.starts_with("unterminated") || message.starts_with("invalid number literal"))
        << message << " in " << expression;
  }
  EXPECT_EQ(expressions.size(), 72u);
  EXPECT_EQ(parsed, 66u);
}

}  // namespace
}  // namespace gridlark
