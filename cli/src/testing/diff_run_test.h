// The frame of the end-to-end tests of `gridlark diff`: a fresh folder per
// test (ScratchDirTest) in which the inputs are written and the binary runs, a worksheet too
// large to list cell by cell, and the reading back of the JSON documents.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark::testing {

class DiffRunTest : public ScratchDirTest {
 protected:
  using ScratchDirTest::write;
  // A fixture writer's package (anything with `build()`, such as XlsxWriter).
  template <class Writer>
    requires requires(const Writer& writer) { writer.build(); }
  std::string write(const std::string& name, const Writer& writer) {
    return write(name, writer.build());
  }

  // `gridlark diff` with `args`, run in the test's folder.
  RunResult diff(std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    return run_gridlark(args, dir_);
  }

  // --metrics-json on a diff of `old_name` and `new_name`, which differ by
  // one operation: refused on the payload route before anything is
  // written, ignored on the outcome route.
  void expect_metrics_file_refused_on_payload(const std::string& old_name, const std::string& new_name);

};

// A worksheet of rows x cols numbers (r * cols + c, so column A is a unique
// key) written as XML directly, for sheets too large to list cell by cell;
// `edited` cells, in row then column order, hold -1.
inline std::string big_sheet_xml(std::uint32_t rows, std::uint32_t cols, const std::vector<CellAddress>& edited) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  std::size_t next = 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (std::uint32_t c = 0; c < cols; ++c) {
      const bool is_edit = next < edited.size() && edited[next].row == r && edited[next].col == c;
      if (is_edit) ++next;
      xml += "<c r=\"" + format_a1_address(r, c) + "\"><v>" + (is_edit ? std::string("-1") : std::to_string(r * cols + c)) +
             "</v></c>";
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

// The lines of a command's output, without their line ends.
inline std::vector<std::string> output_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool has_output_line(const std::string& text, const std::string& line) {
  for (const std::string& each : output_lines(text)) {
    if (each == line) return true;
  }
  return false;
}

// Our own documents nest a few levels; anything deeper is refused.
inline nlohmann::json parse_document(const std::string& text) {
  return nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > 32) throw std::runtime_error("document nested too deep");
    return true;
  });
}

inline void DiffRunTest::expect_metrics_file_refused_on_payload(const std::string& old_name,
                                                                const std::string& new_name) {
  const RunResult payload = diff({old_name, new_name, "-f", "payload", "--metrics-json", "m.json"});
  EXPECT_EQ(payload.exit_code, 2);
  EXPECT_EQ(payload.out, "");
  EXPECT_EQ(payload.err, "Error: --metrics-json requires gridlark to be built with --features perf-metrics\n");
  const RunResult outcome = diff({old_name, new_name, "-f", "outcome", "--metrics-json", "m.json"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(parse_document(outcome.out)["summary"]["opCount"], 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "m.json"));
}

}  // namespace gridlark::testing
