// The query set diff of two sections under the default preset: 1000 let
// queries of equal names, each definition changed (every pair parsed,
// compared and diffed step by step), and 20000 small queries all renamed
// (the pairing of renames at scale), once with a definition of their own
// each and once all sharing one definition; and one query of 200000 nested
// braces around 1 changed to the same around 2 (too deep to parse, so the
// texts are compared); and one let query of 100000 steps with one step
// changed (each text parsed once, the steps too many for the step table;
// its counter parse_passes bounds how often).
// The counter peak_rss_mib is the
// process's peak resident size: run a case alone (--benchmark_filter) to
// read it as that case's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "core/src/diff/diff_config.h"
#include "core/src/engine/m_diff/query_set_diff.h"
#include "core/src/formula/power_query/m_canonical.h"
#include "core/src/formula/power_query/m_hash.h"
#include "core/src/formula/power_query/m_parser.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/mashup_records/datamashup_records.h"

namespace gridlark {
namespace {

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

DataMashup mashup_of(std::string section) {
  DataMashup mashup;
  mashup.package_parts.main_section = std::move(section);
  return mashup;
}

// A let query shaped like the query editor's code; the new side filters on
// a different bound and adds a step, so every pair has step differences.
std::string changed_let_section(bool changed) {
  std::string text = "section Section1;\n";
  for (int query = 0; query < 1000; ++query) {
    text += fmt::format(
        "\nshared #\"Query {0}\" = let\n"
        "    Source = Csv.Document(File.Contents(\"C:\\data\\file{0}.csv\"), [Delimiter=\";\", Columns=4]),\n"
        "    #\"Promoted Headers\" = Table.PromoteHeaders(Source, [PromoteAllScalars=true]),\n"
        "    #\"Changed Type\" = Table.TransformColumnTypes(#\"Promoted Headers\", "
        "{{{{\"id\", Int64.Type}}, {{\"name\", type text}}, {{\"amount\", type number}}}}),\n"
        "    Filtered = Table.SelectRows(#\"Changed Type\", each [amount] > {1}),\n"
        "    Removed = Table.RemoveColumns(Filtered, {{\"id\"}}),\n"
        "{2}"
        "    Sorted = Table.Sort({3}, {{{{\"name\", Order.Ascending}}}})\n"
        "in\n"
        "    Sorted;\n",
        query, changed ? query + 1 : query,
        changed ? "    Renamed = Table.RenameColumns(Removed, {{\"name\", \"Name\"}}),\n" : "",
        changed ? "Renamed" : "Removed");
  }
  return text;
}

void BM_ChangedLetQueries(benchmark::State& state) {
  const DataMashup old_mashup = mashup_of(changed_let_section(false));
  const DataMashup new_mashup = mashup_of(changed_let_section(true));
  const DiffConfig config = DiffConfig::balanced();
  for (auto _ : state) {
    StringPool pool;
    const std::vector<DiffOp> ops = diff_m_queries(&old_mashup, &new_mashup, pool, config).ops;
    if (ops.size() != 1000) std::abort();
    for (const DiffOp& op : ops) {
      const auto* changed = std::get_if<QueryDefinitionChanged>(&op);
      if (!changed || !changed->semantic_detail || changed->semantic_detail->step_diffs.empty()) std::abort();
    }
    benchmark::DoNotOptimize(ops.data());
  }
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_ChangedLetQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

// Old Q00000.. against new R00000.. with the same definitions in the same
// order, so the i-th old query is renamed to the i-th new one.
std::string renamed_section(char prefix, bool shared_definition) {
  std::string text = "section Section1;\n";
  for (int query = 0; query < 20000; ++query)
    text += fmt::format("shared {}{:05} = let Source = Table.FromRows({{{{{}}}}}) in Source;\n", prefix,
                        query, shared_definition ? 0 : query);
  return text;
}

void BM_RenamedQueries(benchmark::State& state) {
  const bool shared_definition = state.range(0) == 1;
  const DataMashup old_mashup = mashup_of(renamed_section('Q', shared_definition));
  const DataMashup new_mashup = mashup_of(renamed_section('R', shared_definition));
  const DiffConfig config = DiffConfig::balanced();
  for (auto _ : state) {
    StringPool pool;
    const std::vector<DiffOp> ops = diff_m_queries(&old_mashup, &new_mashup, pool, config).ops;
    if (ops.size() != 20000) std::abort();
    for (std::size_t idx = 0; idx < ops.size(); ++idx) {
      const auto* renamed = std::get_if<QueryRenamed>(&ops[idx]);
      if (!renamed || pool.resolve(renamed->from).substr(10) != pool.resolve(renamed->to).substr(10))
        std::abort();
    }
    benchmark::DoNotOptimize(ops.data());
  }
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_RenamedQueries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One query of 100000 steps, each reading the one before; the new side
// changes the bound of one filter in the middle.
std::string long_let_section(bool changed) {
  constexpr int kSteps = 100000;
  std::string text = "section Section1;\nshared Long = let\n    S0 = Table.FromRows({{1, 2}}),\n";
  for (int step = 1; step < kSteps; ++step) {
    const int bound = changed && step == kSteps / 2 ? -1 : step;
    text += fmt::format("    S{} = Table.SelectRows(S{}, each [Column1] > {}),\n", step, step - 1, bound);
  }
  text += fmt::format("    Last = S{}\nin\n    Last;\n", kSteps - 1);
  return text;
}

// The time to parse and canonicalise the text of each side once, both sides
// at once as the diff parses them.
double parse_both_seconds(const DataMashup& old_mashup, const DataMashup& new_mashup) {
  const auto parse = [](const DataMashup& mashup) {
    auto queries = build_queries(mashup);
    if (!queries || queries->size() != 1) std::abort();
    auto tree = parse_m_expression(queries->front().expression);
    if (!tree) std::abort();
    canonicalize_m_ast(tree->root);
    benchmark::DoNotOptimize(m_tree_digest(tree->root));
  };
  const auto started = std::chrono::steady_clock::now();
  tbb::parallel_invoke([&] { parse(old_mashup); }, [&] { parse(new_mashup); });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// parse_passes: the diff's time over the time of parsing each text once,
// measured after each diff (outside the timing) so that both see the same
// load. A diff that parsed a text twice could not come in under 2.
void BM_LongLetQuery(benchmark::State& state) {
  const DataMashup old_mashup = mashup_of(long_let_section(false));
  const DataMashup new_mashup = mashup_of(long_let_section(true));
  const DiffConfig config = DiffConfig::balanced();
  double diff_seconds = 0;
  double parse_seconds = 0;
  double peak_mib = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    {
      StringPool pool;
      const std::vector<DiffOp> ops = diff_m_queries(&old_mashup, &new_mashup, pool, config).ops;
      const auto* changed = ops.size() == 1 ? std::get_if<QueryDefinitionChanged>(&ops[0]) : nullptr;
      if (!changed || changed->change_kind != QueryChangeKind::Semantic || !changed->semantic_detail) std::abort();
      benchmark::DoNotOptimize(ops.data());
    }
    diff_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Before the first parse outside the diff, which holds both trees at once.
    if (peak_mib == 0) peak_mib = peak_rss_mib();
    state.PauseTiming();
    parse_seconds += parse_both_seconds(old_mashup, new_mashup);
    state.ResumeTiming();
  }
  state.counters["peak_rss_mib"] = peak_mib;
  state.counters["parse_passes"] = diff_seconds / parse_seconds;
}
BENCHMARK(BM_LongLetQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string nested_braces(char inner) {
  return "section Section1;\nshared Q = " + std::string(200000, '{') + inner + std::string(200000, '}') + ";";
}

void BM_DeepBracesQuery(benchmark::State& state) {
  const DataMashup old_mashup = mashup_of(nested_braces('1'));
  const DataMashup new_mashup = mashup_of(nested_braces('2'));
  const DiffConfig config = DiffConfig::balanced();
  for (auto _ : state) {
    StringPool pool;
    const std::vector<DiffOp> ops = diff_m_queries(&old_mashup, &new_mashup, pool, config).ops;
    const auto* changed = ops.size() == 1 ? std::get_if<QueryDefinitionChanged>(&ops[0]) : nullptr;
    if (!changed || changed->change_kind != QueryChangeKind::Semantic || changed->semantic_detail) std::abort();
    benchmark::DoNotOptimize(ops.data());
  }
}
BENCHMARK(BM_DeepBracesQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlark
