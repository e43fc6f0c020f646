// The tabular model: reading and normalising the largest real DataModelSchema
// part (2036736 bytes of UTF-16, from the shared corpus; skipped when absent),
// and the model diff of two generated models of 2000 tables x 50 columns and
// 10000 measures with a tenth of the measures and calculated columns changed,
// under the most precise preset (every changed expression parsed twice).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/src/diff/diff_config.h"
#include "core/src/engine/model_diff/model_diff.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/tabular_schema/data_model_schema.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

void BM_ReadDataModelSchema(benchmark::State& state) {
  const std::filesystem::path path = testing::corpus_dir() / "pbit" / "ActivityMonitorDisk_50cdf41.pbit";
  std::expected<ZipContainer, ContainerError> zip = open_zip_container_file(path.string(), ContainerLimits{});
  if (!zip) {
    state.SkipWithError("corpus not present; set GRIDLARK_CORPUS_DIR");
    return;
  }
  const std::expected<std::string, ContainerError> part = zip->read_part_limited("DataModelSchema");
  if (!part) std::abort();
  for (auto _ : state) {
    std::expected<TabularModel, PackageError> model = parse_data_model_schema(*part);
    if (!model || model->tables.size() != 19) std::abort();
    benchmark::DoNotOptimize(model->measures.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part->size()));
}

// Every fifth column is calculated; `changed` alters every tenth measure and
// every tenth calculated column.
TabularModel generated_model(bool changed) {
  TabularModel model;
  for (int table = 0; table < 2000; ++table) {
    ModelTable& out = model.tables.emplace_back();
    out.name = fmt::format("Table {:04}", table);
    for (int col = 0; col < 50; ++col) {
      ModelColumn& column = out.columns.emplace_back();
      column.name = fmt::format("Column {:02}", col);
      column.data_type = "int64";
      if (col % 5 == 0) {
        const bool alter = changed && (table * 10 + col / 5) % 10 == 0;
        column.expression = fmt::format("'Table {:04}'[Column {:02}] * {}", table, col + 1, alter ? 3 : 2);
      }
    }
  }
  for (int measure = 0; measure < 10000; ++measure) {
    const bool alter = changed && measure % 10 == 0;
    model.measures.push_back(ModelMeasure{fmt::format("Table {:04}/Measure {}", measure % 2000, measure),
                                          fmt::format("CALCULATE(SUM('Table {:04}'[Column 01]), {} > {})",
                                                      measure % 2000, measure, alter ? 1 : 0)});
  }
  normalize_tabular_model(model);
  return model;
}

void BM_DiffDataModels(benchmark::State& state) {
  StringPool pool;
  const InternedModel old_model = intern_tabular_model(generated_model(false), pool);
  const InternedModel new_model = intern_tabular_model(generated_model(true), pool);
  const DiffConfig config = DiffConfig::most_precise();
  for (auto _ : state) {
    ModelDiffResult result = diff_data_models(old_model, new_model, pool, config);
    if (result.ops.size() != 3000) std::abort();
    benchmark::DoNotOptimize(result.ops.data());
  }
}

BENCHMARK(BM_ReadDataModelSchema)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffDataModels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
