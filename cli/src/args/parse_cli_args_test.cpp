/*
 * Runs whole command lines through `parse_cli_args` and checks the record or the stop that comes
 * back. Each test asserts success or failure first and only then reads the result, since the
 * record and the stop exclude each other. The cases cover defaults, extreme values, flag
 * positions, nested subcommands and text encoding.
 */
#include "cli/src/args/parse_cli_args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// The parser skips the first element as the program name, so without this insertion the subcommand
// would be lost. The vector is a copy, and the caller's cases stay unchanged.
std::expected<Cli, ParseStop> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "gridlark");
  return parse_cli_args(args);
}

// Needs a parsed `diff` command; the reference points into `cli`, which must outlive it.
const DiffArgs& diff_args(const Cli& cli) { return std::get<DiffArgs>(*cli.command); }

TEST(ParseCliArgs, DiffDefaults) {
  const auto cli = parse({"diff", "old.xlsx", "new.xlsx"});
  ASSERT_TRUE(cli.has_value());
  EXPECT_FALSE(cli->version);
  EXPECT_FALSE(cli->verbose);
  const DiffArgs& args = diff_args(*cli);
  EXPECT_EQ(args.old_path, "old.xlsx");
  EXPECT_EQ(args.new_path, "new.xlsx");
  EXPECT_EQ(args.format, OutputFormat::Text);
  EXPECT_FALSE(args.force_json || args.git_diff || args.fast || args.precise || args.quiet ||
               args.database || args.auto_keys || args.progress);
  // These test presence, not value: a limit given as 0 would also count as set.
  EXPECT_FALSE(args.preset || args.sheet || args.keys || args.max_memory || args.timeout ||
               args.max_ops || args.metrics_json);
}

TEST(ParseCliArgs, DiffValues) {
  // Uses the largest 32-bit and 64-bit values for the limits, leading zeros, both ways to attach a
  // value, and a flag after the positionals.
  const auto cli = parse({"diff", "-f", "jsonl", "--preset=most-precise", "--max-memory", "4294967295",
                          "--timeout", "007", "--max-ops", "18446744073709551615", "--sheet", "Daten",
                          "--keys", "A,B", "--metrics-json", "m.json", "old.xlsx", "new.xlsx", "-q"});
  ASSERT_TRUE(cli.has_value());
  const DiffArgs& args = diff_args(*cli);
  EXPECT_EQ(args.format, OutputFormat::Jsonl);
  EXPECT_EQ(args.preset, Preset::MostPrecise);
  EXPECT_EQ(args.max_memory, 4294967295u);
  EXPECT_EQ(args.timeout, 7u);
  EXPECT_EQ(args.max_ops, 18446744073709551615u);
  EXPECT_EQ(args.sheet, "Daten");
  EXPECT_EQ(args.keys, "A,B");
  EXPECT_EQ(args.metrics_json, "m.json");
  EXPECT_TRUE(args.quiet);
}

TEST(ParseCliArgs, VerboseBeforeOrAfterSubcommand) {
  // Puts the flag on each level in turn, including `pbip` between the program and `normalize`.
  const std::vector<std::vector<const char*>> cases = {
      {"-v", "diff", "a.xlsx", "b.xlsx"},
      {"diff", "-v", "a.xlsx", "b.xlsx"},
      {"diff", "a.xlsx", "b.xlsx", "--verbose"},
      {"info", "a.xlsx", "-v"},
      {"pbip", "-v", "normalize", "a.tmdl"},
      {"pbip", "diff", "a", "b", "-v"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1]);
    const auto cli = parse(args);
    ASSERT_TRUE(cli.has_value());
    EXPECT_TRUE(cli->verbose);
  }
}

TEST(ParseCliArgs, PbipRecords) {
  const auto normalize = parse({"pbip", "normalize", "model.tmdl", "--header"});
  ASSERT_TRUE(normalize.has_value());
  // The `pbip` records sit in a variant within the command variant, hence two `std::get` calls.
  const auto& norm = std::get<PbipNormalizeArgs>(std::get<PbipCommands>(*normalize->command));
  EXPECT_EQ(norm.path, "model.tmdl");
  EXPECT_EQ(norm.profile, PbipProfile::Balanced);
  EXPECT_TRUE(norm.header);
  EXPECT_FALSE(norm.fail_on_error);

  const auto pbip_diff = parse({"pbip", "diff", "old", "new", "--profile", "aggressive", "--docs-only"});
  ASSERT_TRUE(pbip_diff.has_value());
  const auto& folders = std::get<PbipDiffArgs>(std::get<PbipCommands>(*pbip_diff->command));
  EXPECT_EQ(folders.old_path, "old");
  EXPECT_EQ(folders.new_path, "new");
  EXPECT_EQ(folders.profile, PbipProfile::Aggressive);
  EXPECT_TRUE(folders.docs_only);
  EXPECT_FALSE(folders.markdown);
}

TEST(ParseCliArgs, PathsKeepTheirBytesButTextsMustBeUtf8) {
  // The byte E9 alone is not valid UTF-8, yet a path must keep it.
  const auto raw_path = parse({"diff", "caf\xe9.xlsx", "b.xlsx"});
  ASSERT_TRUE(raw_path.has_value());
  EXPECT_EQ(diff_args(*raw_path).old_path, "caf\xe9.xlsx");

  const auto raw_sheet = parse({"diff", "a.xlsx", "b.xlsx", "--sheet", "caf\xe9"});
  ASSERT_FALSE(raw_sheet.has_value());
  EXPECT_EQ(raw_sheet.error().exit_code, 2);
  // EF BF BD is the UTF-8 form of U+FFFD, which replaces the invalid byte in the quoted value.
  EXPECT_NE(raw_sheet.error().err_text.find("caf\xEF\xBF\xBD"), std::string::npos);
}

TEST(ParseCliArgs, VersionWithSubcommandKeepsBoth) {
  // `--version` does not end the parse, so the subcommand is still recorded.
  const auto cli = parse({"--version", "info", "book.xlsx"});
  ASSERT_TRUE(cli.has_value());
  EXPECT_TRUE(cli->version);
  EXPECT_EQ(std::get<InfoArgs>(*cli->command).path, "book.xlsx");
}

}  // namespace
}  // namespace gridlark
