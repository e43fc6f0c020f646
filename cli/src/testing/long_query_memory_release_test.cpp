// A workbook whose one query is about 10 MB of M text, against the same with
// one element changed, through the built binary: the report says that one
// element changed, and the diff's peak memory follows the text by a fixed
// number of bytes per byte. Run in the optimised build: the sanitizers'
// shadow and quarantine would be measured instead.
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::run_gridlark;
using testing::RunResult;

// The most the diff may hold per byte of one side's query text, over the
// peak of the same diff on a query a hundred times shorter: the two section
// texts the queries view, and the two trees parsed at once while their
// tokens are given back (the most), then turning into their flat nodes and
// the hash lists read from those.
constexpr double kBytesPerTextByte = 12;

class LongQueryMemory : public testing::ScratchDirTest {
 protected:
  // The workbook pair of `query(n, changed)`; the old text's length.
  std::size_t write_pair(const std::function<std::string(int, bool)>& query, int n) {
    std::size_t length = 0;
    for (const bool changed : {false, true}) {
      const std::string text = query(n, changed);
      if (!changed) length = text.size();
      testing::XlsxWriter writer;
      writer.sheet("Sheet1", {testing::num("A1", 1)});
      const std::string section = "section Section1;\nshared Q = " + text + ";";
      writer.part("customXml/item1.xml",
                  testing::custom_xml_item(testing::base64_of(testing::query_mashup_stream(section))));
      write(changed ? "new.xlsx" : "old.xlsx", writer.build());
    }
    return length;
  }
};

std::string numbers(int n, bool changed) {
  std::string text = "{";
  for (int item = 0; item < n; ++item)
    text += fmt::format("{}{}", item ? ", " : "", changed && item == n / 2 ? -7 : item);
  return text + "}";
}

std::string records(int n, bool changed) {
  std::string text = "Table.FromRecords({";
  for (int item = 0; item < n; ++item)
    text += fmt::format("{}[id = {}, name = \"{}\"]", item ? ", " : "", item,
                        changed && item == n / 2 ? "changed" : fmt::format("n{}", item));
  return text + "})";
}

std::string text_literal(int n, bool changed) {
  std::string text(static_cast<std::size_t>(n), 'a');
  if (changed) text[text.size() / 2] = 'b';
  return '"' + text + '"';
}

std::string steps(int n, bool changed) {
  std::string text = "let\n    S0 = Table.FromRows({{1, 2}}),\n";
  for (int step = 1; step < n; ++step)
    text += fmt::format("    S{} = Table.SelectRows(S{}, each [Column1] > {}),\n", step, step - 1,
                        changed && step == n / 2 ? -1 : step);
  return text + fmt::format("    Last = S{}\nin\n    Last", n - 1);
}

TEST_F(LongQueryMemory, OneElementChangedCostsBytesPerByteOfText) {
  struct Case {
    const char* name;
    std::string (*query)(int, bool);
    int n;  // about 10 MB of text
    const char* summary;
  };
  const Case cases[] = {
      {"list of numbers", numbers, 1'250'000, "mode=LargeHeuristic moved=0 inserted=0 deleted=0 updated=1"},
      {"list of records", records, 330'000, "mode=LargeHeuristic moved=0 inserted=0 deleted=0 updated=1"},
      {"let of many steps", steps, 160'000, "mode=LargeHeuristic moved=0 inserted=0 deleted=0 updated=1"},
      {"one text literal", text_literal, 10'000'000, "mode=SmallExact moved=0 inserted=0 deleted=0 updated=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long peaks[2] = {0, 0};
    std::size_t lengths[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      lengths[k] = write_pair(c.query, k == 0 ? c.n / 100 : c.n);
      const RunResult run = run_gridlark({"diff", "old.xlsx", "new.xlsx"}, dir_);
      ASSERT_EQ(run.exit_code, 1) << run.err;
      peaks[k] = run.peak_kib;
      // The shorter let has few enough steps for step differences.
      if (k == 0) continue;
      EXPECT_NE(run.out.find(fmt::format("Query \"Section1/Q\": definition changed (semantic change)\n"
                                         "    ast: {}\n",
                                         c.summary)),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("Total changes: 1\n"), std::string::npos) << run.out;
    }
    ASSERT_GT(peaks[0], 0);
    const double per_byte = static_cast<double>(peaks[1] - peaks[0]) * 1024 / static_cast<double>(lengths[1]);
    EXPECT_LE(per_byte, kBytesPerTextByte) << "peak KiB " << peaks[1] << " over " << peaks[0] << " for "
                                           << lengths[1] << " bytes of text";
  }
}

}  // namespace
}  // namespace gridlark
