// `gridlark diff` with one side missing, as git hands an added or deleted
// file ("/dev/null"), or named without any extension: the missing side is
// an empty input of the other side's kind, a bare name takes that kind.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using nlohmann::json;
using testing::parse_document;
using testing::RunResult;
using testing::XlsxWriter;

using OneSidedInputs = testing::DiffRunTest;

// The kinds of a report's operations, in order.
std::vector<std::string> op_kinds(const std::string& report) {
  // The report must be a JSON object with an "ops" array; the kinds keep the array's order, so the
  // tests compare sequences and not sets.
  const json document = parse_document(report);
  std::vector<std::string> kinds;
  for (const json& op : document["ops"]) kinds.push_back(op["kind"]);
  return kinds;
}

TEST_F(OneSidedInputs, NullDeviceAndBareNamesTakeTheOtherSidesKind) {
  using testing::num;
  write("book.xlsx",
        XlsxWriter().sheet("Data", {num("A1", 1)}).sheet("Notes", {num("A1", 2)}).build());
  // The same content as book.xlsx under a name without an extension. Comparing the two must find
  // nothing, which works only if the bare name is read as a workbook.
  write("book_copy",
        XlsxWriter().sheet("Data", {num("A1", 1)}).sheet("Notes", {num("A1", 2)}).build());
  // A package whose only content is a mashup with one query, so adding or deleting the whole file
  // gives exactly one operation.
  write("report.pbit",
        testing::ZipWriter().add("DataMashup", testing::one_query_mashup_stream()).finish());
  write("report_copy",
        testing::ZipWriter().add("DataMashup", testing::one_query_mashup_stream()).finish());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> kinds;
  };
  const std::vector<std::string> sheets_added = {"SheetAdded", "SheetAdded"};
  const std::vector<std::string> sheets_removed = {"SheetRemoved", "SheetRemoved"};
  // The position of the null device decides the direction: as the old side it makes everything in
  // the other file added, as the new side everything removed. The workbook has two sheets, hence
  // two operations. The bare names exit with 0 on either side, because the kind is taken from
  // whichever side has an extension.
  const Case cases[] = {
      {"workbook_added", {"/dev/null", "book.xlsx"}, 1, sheets_added},
      {"workbook_deleted", {"book.xlsx", "/dev/null"}, 1, sheets_removed},
      {"package_added", {"/dev/null", "report.pbit"}, 1, {"QueryAdded"}},
      {"package_deleted", {"report.pbit", "/dev/null"}, 1, {"QueryRemoved"}},
      {"bare_old_workbook", {"book_copy", "book.xlsx"}, 0, {}},
      {"bare_new_workbook", {"book.xlsx", "book_copy"}, 0, {}},
      {"bare_old_package", {"report_copy", "report.pbit"}, 0, {}},
      {"bare_new_package", {"report.pbit", "report_copy"}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // JSON is asked for because the kinds are read from the report's operations.
    args.insert(args.end(), {"-f", "json"});
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(op_kinds(run.out), c.kinds) << run.out;
  }
}

// Every route takes the empty side, and the text report names both paths
// as given.
TEST_F(OneSidedInputs, AddedWorkbookOnEveryRoute) {
  using testing::num;
  write("book.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)}).build());
  for (const char* format : {"text", "json", "jsonl", "payload", "outcome"}) {
    SCOPED_TRACE(format);
    const RunResult run = diff({"/dev/null", "book.xlsx", "-f", format});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // The sheet's name is the one text that each of these formats must carry for an added sheet,
    // whatever its layout.
    EXPECT_NE(run.out.find("Data"), std::string::npos) << run.out;
  }
  // Git output is chosen by an option of its own and not by -f, so it stands outside the loop.
  // Here the workbook is the old side, which covers the deleted direction as well.
  const RunResult git = diff({"book.xlsx", "/dev/null", "--git-diff"});
  EXPECT_EQ(git.exit_code, 1) << git.err;
  EXPECT_NE(git.out.find("Data"), std::string::npos) << git.out;
}

TEST_F(OneSidedInputs, WhatStaysRefused) {
  using testing::num;
  write("book.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)}).build());
  // Two regular files of zero bytes, one with an extension and one without, to set an empty file
  // apart from a missing side.
  write("empty.xlsx", "");
  write("empty", "");
  write("book_copy", XlsxWriter().sheet("Data", {num("A1", 1)}).build());
  write("data.csv", "a,b\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;
  };
  // The message names the path that prevents the comparison: the CSV file wherever it stands, or
  // the first path when neither side gives a kind. Once the kind is known, errors come from
  // opening or parsing and say "old" or "new" by position. A missing bare name therefore gets as
  // far as the open, since book.xlsx has already settled its kind, and /dev/zero is refused there
  // for not being a regular file.
  const Case cases[] = {
      {"both_null", {"/dev/null", "/dev/null"}, "Error: unsupported input extension: /dev/null\n"},
      {"null_against_csv_names_the_csv",
       {"/dev/null", "data.csv"},
       "Error: unsupported input extension: data.csv\n"},
      {"csv_against_null",
       {"data.csv", "/dev/null"},
       "Error: unsupported input extension: data.csv\n"},
      {"bare_against_csv",
       {"book_copy", "data.csv"},
       "Error: unsupported input extension: data.csv\n"},
      // Neither side says what it is.
      {"null_against_bare",
       {"/dev/null", "book_copy"},
       "Error: unsupported input extension: /dev/null\n"},
      // An empty regular file is not the null device: it is no archive.
      {"empty_named_file",
       {"empty.xlsx", "book.xlsx"},
       "Error: Failed to parse old workbook: empty.xlsx: [CSIGHT_CTR_003] not a ZIP container. "
       "Suggestion: verify the input is a ZIP-based .xlsx file.\n"},
      {"empty_bare_file",
       {"book.xlsx", "empty"},
       "Error: Failed to parse new workbook: empty: [CSIGHT_CTR_003] not a ZIP container. "
       "Suggestion: verify the input is a ZIP-based .xlsx file.\n"},
      {"other_device",
       {"/dev/zero", "book.xlsx"},
       "Error: Failed to open old file: /dev/zero: not a regular file\n"},
      {"bare_name_missing",
       {"book.xlsx", "gone"},
       "Error: Failed to open new file: gone: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = diff(c.args);
    // Exit code 2 keeps a refusal apart from a found difference, which gives 1, and nothing may
    // reach standard output before it.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace gridlark
