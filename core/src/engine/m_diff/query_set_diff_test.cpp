/*
 * Runs the query set diff on small section texts built in memory and compares the operations as
 * one compact string. Fixed cases cover pairing, renames, formatting, missing inputs, warnings and
 * load settings. A randomised test then rebuilds the rename cost matrix on its own and checks that
 * the pairs found by groups cost as much as the solver's assignment.
 */
#include "core/src/engine/m_diff/query_set_diff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/src/align/matching/hungarian.h"
#include "core/src/engine/m_diff/query_hashing.h"
#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

DataMashup mashup(const std::string& section, std::vector<QueryMetadata> formulas = {}) {
  DataMashup m;
  m.package_parts.main_section = section;
  m.metadata.formulas = std::move(formulas);
  return m;
}

// Members A = 1 and B = 2 give a header line and then "shared A = 1;" and "shared B = 2;". Names
// and expressions are pasted in unescaped, so a name has to be a plain identifier.
std::string section_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string text = "section Section1;\n";
  for (const auto& [name, expression] : members)
    text += "shared " + name + " = " + expression + ";\n";
  return text;
}

// "+A", "-A", "A>C", "~A semantic|formatting [detail]", "mA LoadToSheet".
std::string ops_text(const std::vector<DiffOp>& ops, const StringPool& pool) {
  std::string out;
  // Cuts the section prefix: "Section1/A" becomes "A". Without a slash, find gives npos, and npos
  // + 1 wraps to 0, which keeps the whole name.
  const auto name = [&](StringId id) {
    std::string text(pool.resolve(id));
    return text.substr(text.find('/') + 1);
  };
  for (const DiffOp& op : ops) {
    if (!out.empty()) out += "; ";
    if (const auto* d = std::get_if<QueryAdded>(&op)) out += "+" + name(d->name);
    if (const auto* d = std::get_if<QueryRemoved>(&op)) out += "-" + name(d->name);
    if (const auto* d = std::get_if<QueryRenamed>(&op)) out += name(d->from) + ">" + name(d->to);
    if (const auto* d = std::get_if<QueryDefinitionChanged>(&op)) {
      out += "~" + name(d->name) +
             (d->change_kind == QueryChangeKind::FormattingOnly ? " formatting" : " semantic");
      // A change without detail prints neither mark, which is how the unparsable case is told from
      // the tree and step cases.
      if (d->semantic_detail) out += d->semantic_detail->ast_summary ? " [tree]" : " [steps]";
      // Equal hashes must go with a formatting-only change and different hashes with a semantic
      // one. A mismatch adds text that no expected string contains, so every case checks this as
      // well.
      if ((d->old_hash == d->new_hash) != (d->change_kind == QueryChangeKind::FormattingOnly))
        out += " (hashes?)";
    }
    if (const auto* d = std::get_if<QueryMetadataChanged>(&op))
      out += "m" + name(d->name) + " " + std::to_string(static_cast<int>(d->field));
  }
  return out;
}

// Drops the warnings, so a side that does not split looks the same here as two equal inputs; the
// warnings have their own test. The pool is fresh for each run.
std::string run(const DataMashup* old_m, const DataMashup* new_m,
                DiffConfig config = DiffConfig::balanced()) {
  StringPool pool;
  return ops_text(diff_m_queries(old_m, new_m, pool, config).ops, pool);
}

TEST(QuerySetDiff, Cases) {
  DiffConfig no_formatting = DiffConfig::balanced();
  no_formatting.report_formatting_only_changes = false;
  struct Case {
    const char* name;
    std::string old_section;
    std::string new_section;
    const char* ops;
    // Rows that leave the config out run with the balanced one.
    DiffConfig config = DiffConfig::balanced();
  };
  // With the fastest config a mere layout change is reported as semantic, because text hashes
  // decide. The rename match still uses tree hashes there, which is why "LET a = 1 IN a" is first
  // found as A renamed to B and then reported as changed. The last row expects no operations
  // because of the failed split, not because the sides agree.
  const Case cases[] = {
      {"worked example", section_of({{"A", "\"x\" & \"y\""}, {"B", "2"}}),
       section_of({{"C", "\"x\" & \"y\""}}), "A>C; -B"},
      {"renamed with a layout change", section_of({{"A", "\"x\" & \"y\""}}),
       section_of({{"C", "(\"x\") & \"y\" /* same */"}}), "A>C; ~C formatting"},
      {"added in byte order", "section Section1;", section_of({{"b", "1"}, {"C", "2"}, {"a", "3"}}),
       "+C; +a; +b"},
      {"identical text", section_of({{"A", "1"}}), section_of({{"A", "1"}}), ""},
      {"formatting only", section_of({{"Q", "let a = 1 in a"}}),
       section_of({{"Q", "LET a = 1 IN (a) /*c*/"}}), "~Q formatting"},
      {"formatting not reported", section_of({{"Q", "let a = 1 in a"}}),
       section_of({{"Q", "LET a = 1 IN (a)"}}), "", no_formatting},
      {"semantic off", section_of({{"Q", "let a = 1 in a"}}), section_of({{"Q", "LET a = 1 IN a"}}),
       "~Q semantic", DiffConfig::fastest()},
      {"step detail", section_of({{"Q", "let S = T, R = Table.Sort(S, {\"a\"}) in R"}}),
       section_of({{"Q", "let S = T, F = Table.SelectRows(S, each true), R = Table.Sort(F, {\"a\"}) in R"}}),
       "~Q semantic [steps]"},
      {"tree detail", section_of({{"Q", "f(1)"}}), section_of({{"Q", "f(2)"}}), "~Q semantic [tree]"},
      {"unparsable", section_of({{"Q", "(1"}}), section_of({{"Q", "(2"}}), "~Q semantic"},
      {"parsing never pairs with unparsable", section_of({{"A", "(1"}}), section_of({{"B", "1"}}),
       "-A; +B"},
      {"rename, then a changed definition under the new name",
       section_of({{"A", "let a = 1 in a"}}), section_of({{"B", "LET a = 1 IN a"}}),
       "A>B; ~B semantic", DiffConfig::fastest()},
      {"old side does not split", "no header", section_of({{"A", "1"}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataMashup old_m = mashup(c.old_section);
    const DataMashup new_m = mashup(c.new_section);
    EXPECT_EQ(run(&old_m, &new_m, c.config), c.ops);
  }
}

TEST(QuerySetDiff, MissingMashupsAndWarnings) {
  const DataMashup three = mashup(section_of({{"b", "1"}, {"C", "2"}, {"a", "3"}}));
  EXPECT_EQ(run(nullptr, nullptr), "");
  // A null side keeps the order of the section text. The case "added in byte order" has the same
  // names against an empty section and expects them sorted.
  EXPECT_EQ(run(nullptr, &three), "+b; +C; +a");
  EXPECT_EQ(run(&three, nullptr), "-b; -C; -a");

  // The text has no section header, so it cannot be split.
  const DataMashup broken = mashup("shared A = 1;");
  StringPool pool;
  EXPECT_TRUE(diff_m_queries(&three, nullptr, pool, DiffConfig::balanced()).warnings.empty());
  EXPECT_EQ(diff_m_queries(&broken, &broken, pool, DiffConfig::balanced()).warnings,
            (std::vector<std::string>{
                "Power Query queries of the old input could not be compared: missing section header",
                "Power Query queries of the new input could not be compared: missing section header"}));
  // The old side is fine and holds three queries, yet none may be reported as removed while the
  // new side is unreadable.
  const QueryComparison one_broken = diff_m_queries(&three, &broken, pool, DiffConfig::balanced());
  EXPECT_TRUE(one_broken.ops.empty());
  EXPECT_EQ(one_broken.warnings,
            (std::vector<std::string>{
                "Power Query queries of the new input could not be compared: missing section header"}));
}

// The old query has no settings record and the new one does, so the settings differ across the
// rename. The definitions are equal, hence no definition change between the rename and the
// settings.
TEST(QuerySetDiff, MetadataOperationsFollowTheRename) {
  QueryMetadata loaded;
  loaded.item_path = "Section1/B";
  loaded.section_name = "Section1";
  loaded.formula_name = "B";
  loaded.load_to_sheet = true;
  loaded.load_to_model = true;
  loaded.is_connection_only = false;
  loaded.group_path = "G";
  const DataMashup old_m = mashup(section_of({{"A", "1"}}));
  const DataMashup new_m = mashup(section_of({{"B", "1"}}), {loaded});
  StringPool pool;
  const std::vector<DiffOp> ops = diff_m_queries(&old_m, &new_m, pool, DiffConfig::balanced()).ops;
  // The numbers are the enumerators of the field. Group path is 2 and connection only is 3, but
  // the group path is emitted last, so the order differs from the enum's.
  EXPECT_EQ(ops_text(ops, pool), "A>B; mB 0; mB 1; mB 3; mB 2");
  const auto& sheet = std::get<QueryMetadataChanged>(ops[1]);
  EXPECT_EQ(pool.resolve(*sheet.old_value), "false");
  EXPECT_EQ(pool.resolve(*sheet.new_value), "true");
  // Without a group the old value is absent, not an empty text.
  const auto& group = std::get<QueryMetadataChanged>(ops[4]);
  EXPECT_FALSE(group.old_value);
  EXPECT_EQ(pool.resolve(*group.new_value), "G");
}

// The grouped pairing is a minimum-cost assignment of the padded matrix that
// the rename matching builds: compare its cost with the solver's.
TEST(QuerySetDiff, GroupedPairingCostsTheSolversMinimum) {
  // Two plain values, two different lets and one text that does not parse. With so few
  // definitions, duplicates are common and groups of unequal size arise.
  const char* const kDefinitions[] = {"1", "2", "let a = 1 in a", "let b = Table.Sort(x) in b",
                                      "(1"};
  // The standard fixes the output of mt19937 for a seed, and plain remainders are used instead of
  // a distribution, so the rounds are the same on each platform.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::size_t old_count = 1 + random() % 5;
    const std::size_t new_count = 1 + random() % 5;
    std::vector<std::pair<std::string, std::string>> old_members;
    std::vector<std::pair<std::string, std::string>> new_members;
    // The prefixes o and p keep a name from occurring on both sides, so each query goes to the
    // rename matching. One digit suffices for at most five queries, which makes byte order equal
    // to numeric order and the digit equal to the matrix position.
    for (std::size_t row = 0; row < old_count; ++row)
      old_members.emplace_back("o" + std::to_string(row), kDefinitions[random() % 5]);
    for (std::size_t col = 0; col < new_count; ++col)
      new_members.emplace_back("p" + std::to_string(col), kDefinitions[random() % 5]);
    const DataMashup old_m = mashup(section_of(old_members));
    const DataMashup new_m = mashup(section_of(new_members));
    const DiffConfig config = DiffConfig::balanced();
    StringPool pool;
    const std::vector<DiffOp> ops = diff_m_queries(&old_m, &new_m, pool, config).ops;

    // The matrix as the rename matching defines it.
    const auto n = static_cast<std::int64_t>(std::max(old_count, new_count));
    // With n at most 5 the scale is at most 26 and the padding 260000, so plain arithmetic does
    // here what the matcher does with saturation.
    const std::int64_t scale = n * n + 1;
    const std::int64_t pad = scale * 10000;
    std::vector<std::vector<std::int64_t>> costs(old_count);
    for (std::size_t row = 0; row < old_count; ++row) {
      const QueryHashes a = hash_query(ParsedQuery(Query{.expression = old_members[row].second}));
      for (std::size_t col = 0; col < new_count; ++col) {
        const QueryHashes b = hash_query(ParsedQuery(Query{.expression = new_members[col].second}));
        // The matcher sits in an unnamed namespace of its source file, so its similarity is worked
        // out again here. A change to the formula there has to be repeated.
        const bool same = (a.ast_hash && b.ast_hash) ? *a.ast_hash == *b.ast_hash
                                                     : a.text_hash == b.text_hash;
        double similarity = same ? 1.0 : 0.0;
        if (a.step_kinds && b.step_kinds) {
          std::uint32_t lo = 0, hi = 0;
          for (std::size_t t = 0; t < kStepTypeCount; ++t) {
            lo += std::min((*a.step_kinds)[t], (*b.step_kinds)[t]);
            hi += std::max((*a.step_kinds)[t], (*b.step_kinds)[t]);
          }
          similarity = (similarity + (hi == 0 ? 0.0 : double(lo) / double(hi))) / 2.0;
        }
        costs[row].push_back(similarity >= config.fuzzy_similarity_threshold
                                 ? std::llround((1.0 - similarity) * 1000.0) * scale +
                                       static_cast<std::int64_t>(row) * n +
                                       static_cast<std::int64_t>(col)
                                 : pad + scale);
      }
    }
    // Costs are compared, not pairs, because assignments with different pairs can share the
    // minimum. Cells outside the real rows and columns cost the padding.
    const Assignment best = solve_assignment_padded(costs, pad);
    std::int64_t best_cost = 0;
    for (std::size_t row = 0; row < best.size(); ++row)
      best_cost += row < old_count && best[row] < new_count ? costs[row][best[row]] : pad;

    // The pairs, then the unpaired rows on padding columns while there are
    // any and on forbidden cells after, and the padding rows.
    std::int64_t grouped_cost = 0;
    std::int64_t pairs = 0;
    for (const DiffOp& op : ops) {
      const auto* rename = std::get_if<QueryRenamed>(&op);
      if (!rename) continue;
      // Skips the nine characters of "Section1/" and the letter, so "Section1/o3" gives 3.
      const std::size_t row = std::stoul(std::string(pool.resolve(rename->from)).substr(10));
      const std::size_t col = std::stoul(std::string(pool.resolve(rename->to)).substr(10));
      grouped_cost += costs[row][col];
      ++pairs;
    }
    const std::int64_t unpaired = static_cast<std::int64_t>(old_count) - pairs;
    const std::int64_t padding_cols = n - static_cast<std::int64_t>(new_count);
    // Example: three old and two new queries with one pair leave two rows unpaired and one padding
    // column, so one row costs the padding and the other padding plus scale. Rows that pad out a
    // shorter old side cost the padding each.
    grouped_cost += std::min(unpaired, padding_cols) * pad +
                    std::max<std::int64_t>(0, unpaired - padding_cols) * (pad + scale) +
                    (n - static_cast<std::int64_t>(old_count)) * pad;
    EXPECT_EQ(grouped_cost, best_cost);
  }
}

}  // namespace
}  // namespace gridlark
