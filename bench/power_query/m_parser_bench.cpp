// The query inputs of the comparison, end to end: split a section document,
// parse each query, bring it to canonical form and hash it. Over the
// corpus's queries (skipped without the corpus) and over a generated 10 MB
// section of 10000 let queries.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/formula/power_query/m_canonical.h"
#include "core/src/formula/power_query/m_hash.h"
#include "core/src/formula/power_query/m_parser.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/testing/corpus_mashups.h"

namespace gridlark {
namespace {

// Splits, parses, canonicalises and hashes; returns the number of queries
// that parse and folds their digests into `digest`.
std::size_t hash_section(const DataMashup& mashup, std::uint64_t& digest, std::size_t& queries) {
  auto list = build_queries(mashup);
  if (!list) std::abort();
  queries += list->size();
  std::size_t parsed = 0;
  for (const Query& query : *list) {
    auto tree = parse_m_expression(query.expression);
    if (!tree) continue;
    canonicalize_m_ast(tree->root);
    digest ^= m_tree_digest(tree->root);
    ++parsed;
  }
  return parsed;
}

void BM_CorpusQueries(benchmark::State& state) {
  std::vector<DataMashup> mashups;
  for (const auto& path : testing::corpus_query_files()) {
    auto mashup = testing::read_corpus_mashup(path);
    if (mashup && *mashup) mashups.push_back(std::move(**mashup));
  }
  if (mashups.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) {
    std::uint64_t digest = 0;
    std::size_t queries = 0;
    std::size_t parsed = 0;
    for (const DataMashup& mashup : mashups) parsed += hash_section(mashup, digest, queries);
    if (queries != 212) std::abort();
    benchmark::DoNotOptimize(digest);
    state.counters["parsed"] = static_cast<double>(parsed);
  }
}
BENCHMARK(BM_CorpusQueries)->Unit(benchmark::kMillisecond);

// 10000 let queries of about 1 KB each, shaped like the query editor's code.
std::string generated_section() {
  std::string text = "section Section1;\n";
  for (int query = 0; query < 10000; ++query) {
    text += fmt::format(
        "\nshared #\"Query {0}\" = let\n"
        "    Source = Csv.Document(File.Contents(\"C:\\data\\file{0}.csv\"), "
        "[Delimiter=\";\", Columns=5, Encoding=65001, QuoteStyle=QuoteStyle.None]),\n"
        "    #\"Promoted Headers\" = Table.PromoteHeaders(Source, [PromoteAllScalars=true]),\n"
        "    #\"Changed Type\" = Table.TransformColumnTypes(#\"Promoted Headers\", "
        "{{{{\"id\", Int64.Type}}, {{\"name\", type text}}, {{\"amount\", type number}}, "
        "{{\"date\", type date}}}}),\n"
        "    Filtered = Table.SelectRows(#\"Changed Type\", each [amount] > {0} and [name] <> "
        "\"\" and ([date] >= #date(2020, 1, 1) or [id] = {0})),\n"
        "    Removed = Table.RemoveColumns(Filtered, {{\"date\"}}),\n"
        "    Renamed = Table.RenameColumns(Removed, {{{{\"name\", \"Name\"}}, "
        "{{\"amount\", \"Amount\"}}}}),\n"
        "    Added = Table.AddColumn(Renamed, \"Double\", each [Amount] * 2 + {0} - 1, "
        "type number),\n"
        "    Sorted = Table.Sort(Added, {{{{\"Name\", Order.Ascending}}}}),\n"
        "    Result = if Table.IsEmpty(Sorted) then #table({{\"Name\"}}, {{}}) else "
        "try Sorted otherwise null // keep the last good table\n"
        "in\n"
        "    Result;\n",
        query);
  }
  return text;
}

void BM_GeneratedSection(benchmark::State& state) {
  DataMashup mashup;
  mashup.package_parts.main_section = generated_section();
  for (auto _ : state) {
    std::uint64_t digest = 0;
    std::size_t queries = 0;
    if (hash_section(mashup, digest, queries) != 10000 || queries != 10000) std::abort();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * mashup.package_parts.main_section.size()));
}
BENCHMARK(BM_GeneratedSection)->Unit(benchmark::kMillisecond);

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t idx = 0; idx < count; ++idx) out += piece;
  return out;
}

// Texts too deep to parse must fail in linear time: 200000 braces around 1,
// 200000 parentheses around x, x followed by 100000 item accesses, 100000
// additions inside 250 parentheses, 100000 lets each in the binding of the
// one before.
void BM_DeepTextsFail(benchmark::State& state) {
  const std::string texts[] = {
      repeated("{", 200000) + "1" + repeated("}", 200000),
      repeated("(", 200000) + "x" + repeated(")", 200000),
      "x" + repeated("{0}", 100000),
      repeated("(", 250) + "x" + repeated("+x", 100000) + repeated(")", 250),
      repeated("let a = ", 100000) + "1" + repeated(" in a", 100000),
  };
  const std::string& text = texts[state.range(0)];
  for (auto _ : state) {
    auto tree = parse_m_expression(text);
    if (tree) std::abort();
    benchmark::DoNotOptimize(tree.error());
  }
}
BENCHMARK(BM_DeepTextsFail)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
