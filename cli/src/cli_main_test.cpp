// End-to-end checks of the built binary: version, help, usage errors and the
// option checks that end a diff before any input is touched.
#include "cli/src/cli_main.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/diff/diff_error.h"

namespace gridlark {
namespace {

using testing::run_gridlark;
using testing::RunResult;

// Must equal version_text(true) byte for byte. The number in the last line is formatted there from
// kLargeModeThreshold, so changing that constant fails VersionBlock until this text follows.
constexpr const char* kVerboseVersion =
    "gridlark 0.1.0\n"
    "features: vba=true, model-diff=true, parallel=true, std-fs=true\n"
    "presets: fastest, balanced, most_precise\n"
    "large_mode_threshold: 1000000\n";

// Exit 3 is kept for the engine's internal error anywhere in the chain; any
// other error, another DiffError kind included, gives 2.
TEST(CliMain, ErrorExitCodes) {
  // Errors are built by hand and passed to error_exit_code in this process; the binary is not run.
  const DiffError internal = DiffError::internal_error("broken");
  const DiffError sink = DiffError::sink_error("disk full");
  struct Case {
    const char* name;
    CliError error;
    int exit_code;
  };
  // "plain" holds no DiffError, while the sink row holds one of the wrong kind, so finding a
  // DiffError is not enough for 3. The rows with context fail if only the outermost error is
  // looked at.
  const Case cases[] = {
      {"plain", CliError("input host types must match"), 2},
      {"internal_alone", CliError::of(internal, internal.message()), 3},
      {"internal_under_context", CliError::of(internal, internal.message()).context("Streaming diff failed"), 3},
      {"sink_under_context", CliError::of(sink, sink.message()).context("Streaming diff failed"), 2},
      {"internal_two_levels_down",
       CliError::of(internal, internal.message()).context("inner").context("outer"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_exit_code(c.error), c.exit_code);
  }
  // Each context goes in front of the text it wraps, joined by ": ", and the cause's own message
  // stays readable.
  EXPECT_EQ(CliError::of(internal, internal.message()).context("Streaming diff failed").display(),
            "Streaming diff failed: " + internal.message());
}

// The verbose rows put the flag on either side of --version, once short and once long, and expect
// the same block: its position must not matter.
TEST(CliMain, VersionBlock) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* out;
  };
  const Case cases[] = {
      {"plain", {"--version"}, "gridlark 0.1.0\n"},
      {"verbose_before", {"-v", "--version"}, kVerboseVersion},
      {"verbose_after", {"--version", "--verbose"}, kVerboseVersion},
      // The subcommand is parsed but not run: neither input exists.
      {"with_diff", {"--version", "diff", "missing_old.xlsx", "missing_new.xlsx"}, "gridlark 0.1.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark(c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

// Usage errors quote what was typed: its control characters and bidi marks
// are escaped, as in every other error line.
TEST(CliMain, UsageErrorsEscapeWhatTheyQuote) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* first_line;
  };
  // Literals are split where a hex digit follows a hex escape: unsplit, "\x1b" and "ff" would be
  // read as one oversized escape. In the c1 row, C2 9B is the valid encoding of U+009B and is
  // escaped, while FF starts no sequence and becomes U+FFFD. The enumerated value gets no
  // suggestion, because "json" is five deletions away and the limit is 2.
  const Case cases[] = {
      {"extra_argument", {"diff", "a.xlsx", "b.xlsx", "extra\x1b[2J\a"},
       "error: The following argument was not expected: extra\\u{1b}[2J\\u{7}"},
      {"enumerated_value", {"diff", "a.xlsx", "b.xlsx", "--format", "js\x1b[31mon"},
       "error: --format: invalid value 'js\\u{1b}[31mon' [possible values: text, json, jsonl, payload, outcome]"},
      {"bidi_override", {"diff", "a.xlsx", "b.xlsx", "--timeout", "1\xE2\x80\xAE" "0"},
       "error: --timeout: invalid value '1\\u{202e}0': expected a decimal integer from 0 to 4294967295"},
      {"c1_control_and_invalid_bytes", {"diff", "a.xlsx", "b.xlsx", "x\xC2\x9B\xFF"},
       "error: The following argument was not expected: x\\u{9b}\xEF\xBF\xBD"},
      {"unknown_help_topic", {"help", "di\x1b" "ff"}, "error: unrecognized subcommand 'di\\u{1b}ff'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // Only the first line is compared, so more text may follow it. Without a newline, find returns
    // npos and substr keeps the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line);
  }
}

// The two runs must differ in the exit code alone: the help goes to standard output in both, but
// naming no command counts as a usage error.
TEST(CliMain, BareProgramPrintsHelpAndExitsTwo) {
  const RunResult bare = run_gridlark({});
  const RunResult help = run_gridlark({"--help"});
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_EQ(help.exit_code, 0);
  // Keeps the equality below from passing on two empty outputs.
  EXPECT_NE(bare.out.find("Usage: gridlark"), std::string::npos);
  EXPECT_EQ(bare.out, help.out);
  EXPECT_EQ(bare.err, "");
  EXPECT_EQ(help.err, "");
}

// Both ways of asking for help must print the same bytes, with `help` placed before the whole
// command path or inside `pbip`.
TEST(CliMain, HelpSubcommandsMatchHelpFlags) {
  struct Case {
    std::vector<std::string> help_subcommand;
    std::vector<std::string> help_flag;
  };
  const Case cases[] = {
      {{"help"}, {"--help"}},
      {{"help", "diff"}, {"diff", "--help"}},
      {{"help", "pbip", "normalize"}, {"pbip", "normalize", "-h"}},
      {{"pbip", "help", "diff"}, {"pbip", "diff", "--help"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help_subcommand.back());
    const RunResult by_subcommand = run_gridlark(c.help_subcommand);
    const RunResult by_flag = run_gridlark(c.help_flag);
    EXPECT_EQ(by_subcommand.exit_code, 0);
    EXPECT_EQ(by_flag.exit_code, 0);
    // Two empty outputs would also be equal, so one of them is required to hold text.
    EXPECT_FALSE(by_flag.out.empty());
    EXPECT_EQ(by_subcommand.out, by_flag.out);
  }
}

// Every usage error exits 2 with nothing on standard output; CLI11 alone
// would exit 100 and up, and would accept some of these values.
TEST(CliMain, UsageErrorsExitTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err_part;  // a piece the message must show
  };
  // The numeric rows sit just outside what parse_decimal_limit takes: "0x10" stops at the x, "+5"
  // and the negatives at their sign, and an empty text at once. 4294967296 is 2^32 and
  // 18446744073709551616 is 2^64, each one past the largest value of its type. For the second, the
  // last digit fails since 1844674407370955161 exceeds (2^64 - 1 - 6) / 10 = 1844674407370955160.
  const Case cases[] = {
      {"format_upper_case", {"diff", "a.xlsx", "b.xlsx", "--format", "JSON"}, "'JSON'"},
      {"preset_underscore", {"diff", "a.xlsx", "b.xlsx", "--preset", "most_precise"}, "most-precise"},
      {"timeout_hex", {"diff", "a.xlsx", "b.xlsx", "--timeout", "0x10"}, "--timeout"},
      {"timeout_plus", {"diff", "a.xlsx", "b.xlsx", "--timeout", "+5"}, "--timeout"},
      {"timeout_negative", {"diff", "a.xlsx", "b.xlsx", "--timeout=-1"}, "--timeout"},
      {"max_ops_negative", {"diff", "a.xlsx", "b.xlsx", "--max-ops", "-5"}, "--max-ops"},
      {"max_ops_past_u64", {"diff", "a.xlsx", "b.xlsx", "--max-ops", "18446744073709551616"}, "--max-ops"},
      {"max_memory_past_u32", {"diff", "a.xlsx", "b.xlsx", "--max-memory", "4294967296"}, "--max-memory"},
      {"limit_empty", {"diff", "a.xlsx", "b.xlsx", "--max-memory="}, "--max-memory"},
      {"version_after_subcommand", {"diff", "--version", "a.xlsx", "b.xlsx"}, "--version"},
      {"missing_new", {"diff", "a.xlsx"}, "NEW"},
      {"unknown_option", {"diff", "a.xlsx", "b.xlsx", "--colour"}, "--colour"},
      {"flag_with_value", {"diff", "a.xlsx", "b.xlsx", "--quiet=false"}, "quiet"},
      {"pbip_without_subcommand", {"pbip"}, "subcommand is required"},
      {"help_of_unknown", {"help", "merge"}, "merge"},
      {"profile_unknown", {"pbip", "normalize", "a.tmdl", "--profile", "Strict"}, "strict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // The search is case-sensitive: usage errors start with a small "error: ", command errors with
    // "Error: ". A run that got past the parser therefore fails here, although its exit code is 2
    // as well.
    EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
  }
}

// Values at the edges of their ranges pass the parser: the run then ends
// later, with a command error ("Error: ...") rather than a usage error.
TEST(CliMain, ValuesInRangeReachTheCommand) {
  // 4294967295 and 18446744073709551615 are the largest 32-bit and 64-bit values, one below those
  // refused in UsageErrorsExitTwo. "010" passes because leading zeros are allowed;
  // parse_decimal_limit reads it as ten, not as octal eight.
  const std::vector<std::vector<std::string>> cases = {
      {"--max-memory", "4294967295"}, {"--timeout", "0"},         {"--timeout", "010"},
      {"--max-ops", "18446744073709551615"}, {"--preset", "most-precise"}, {"-f", "jsonl"},
      {"-v"},
  };
  for (const std::vector<std::string>& extra : cases) {
    SCOPED_TRACE(extra.front());
    // Neither input exists, so a run that passes the parser is still bound to fail, and quickly.
    std::vector<std::string> args{"diff", "missing_old.xlsx", "missing_new.xlsx"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = run_gridlark(args);
    EXPECT_EQ(run.exit_code, 2);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The capital E is what tells a command error from a usage error, as both exit with 2.
    EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
  }
}

// The checks run in a fixed order and each ends the run with its own line,
// before any input is examined (none of these files exists).
TEST(CliMain, DiffOptionChecksInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;
  };
  // Rows that break several rules pin the order. "fast_precise_preset" has both flags, a preset
  // beside them and .csv inputs, yet must report the flags. "package_with_sheet" also lacks
  // --database, but the package message comes first; it shows too that .pbix and .pbit count as
  // the same host type. In "mixed_case_kinds" both extensions must be recognized whatever their
  // case, or the message would be about an unsupported one.
  const Case cases[] = {
      {"fast_and_precise", {"a.xlsx", "b.xlsx", "--fast", "--precise"},
       "Error: Cannot use both --fast and --precise flags together\n"},
      {"fast_precise_preset", {"a.csv", "b.csv", "--fast", "--precise", "--preset", "fastest"},
       "Error: Cannot use both --fast and --precise flags together\n"},
      {"fast_and_preset", {"a.xlsx", "b.xlsx", "--fast", "--preset", "balanced"},
       "Error: Cannot combine --preset with --fast or --precise\n"},
      {"precise_and_preset", {"a.xlsx", "b.xlsx", "--precise", "--preset", "fastest"},
       "Error: Cannot combine --preset with --fast or --precise\n"},
      {"git_diff_json_before_kinds", {"a.csv", "b.csv", "--git-diff", "--format", "json"},
       "Error: Cannot use --git-diff with --format json/jsonl/payload/outcome\n"},
      {"git_diff_outcome", {"a.xlsx", "b.xlsx", "--git-diff", "-f", "outcome"},
       "Error: Cannot use --git-diff with --format json/jsonl/payload/outcome\n"},
      {"both_unsupported_names_old", {"a.csv", "b.csv"}, "Error: unsupported input extension: a.csv\n"},
      {"new_unsupported", {"a.xlsx", "dir/b.csv"}, "Error: unsupported input extension: dir/b.csv\n"},
      // A hidden name has no extension: it would take the other side's kind.
      {"hidden_names_only", {".xlsx", ".pbix"}, "Error: unsupported input extension: .xlsx\n"},
      {"workbook_against_package", {"a.xlsx", "b.pbix"}, "Error: input host types must match\n"},
      {"mixed_case_kinds", {"A.XLSX", "b.Pbit"}, "Error: input host types must match\n"},
      {"package_with_sheet", {"a.pbix", "b.pbit", "--sheet", "Data"},
       "Error: database mode and sheet/key options are not supported for PBIX/PBIT\n"},
      {"package_with_database", {"a.pbix", "b.pbix", "--database", "--keys", "A"},
       "Error: database mode and sheet/key options are not supported for PBIX/PBIT\n"},
      {"database_without_keys", {"a.xlsx", "b.xlsx", "--database", "--sheet", "Data"},
       "Error: Database mode requires either --keys or --auto-keys\n"},
      {"keys_and_auto_keys", {"a.xlsx", "b.xlsx", "--database", "--keys", "A", "--auto-keys"},
       "Error: Cannot use both --keys and --auto-keys together\n"},
      {"sheet_without_database", {"a.xlsx", "b.xlsx", "--sheet", "Data"},
       "Error: --sheet, --keys, and --auto-keys require --database flag\n"},
      {"auto_keys_without_database", {"a.xlsm", "b.xltx", "--auto-keys"},
       "Error: --sheet, --keys, and --auto-keys require --database flag\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_gridlark(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // The whole text is compared, so a second message after the first fails the row.
    EXPECT_EQ(run.err, c.err);
  }
}

// `info` writes "Unsupported" with a capital where `diff` writes "unsupported". Both texts are
// compared whole, so sharing one wording between the commands would break a test.
TEST(CliMain, InfoRefusesUnsupportedExtension) {
  const RunResult run = run_gridlark({"info", "a.csv"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: Unsupported input extension: a.csv\n");
}

}  // namespace
}  // namespace gridlark
