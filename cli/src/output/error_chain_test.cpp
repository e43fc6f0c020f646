/*
 * Checks how a chain of errors is built, shown and searched. Chains start at the innermost cause
 * and grow outwards through context(), then display() joins their texts and any_cause() looks for
 * a typed value at any depth.
 */
#include "cli/src/output/error_chain.h"

#include <system_error>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(CliError, DisplayJoinsTheChainOutermostFirst) {
  EXPECT_EQ(CliError("input host types must match").display(), "input host types must match");

  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  // Each context() call puts its message in front, so the last call is the outermost text.
  const CliError two_causes =
      CliError::of(missing, missing.message()).context("reading a.xlsx").context("Failed to open old file: a.xlsx");
  EXPECT_EQ(two_causes.display(),
            "Failed to open old file: a.xlsx: reading a.xlsx: No such file or directory");
}

// A wrapper that already spells out its cause's text shows it once.
TEST(CliError, WrapperHoldingItsCauseTextIsOneLink) {
  struct Case {
    const char* name;
    std::vector<const char*> links;  // outermost first
    const char* display;
  };
  const Case cases[] = {
      {"wrapper_repeats_cause", {"Failed to parse old workbook: bad zip", "bad zip"},
       "Failed to parse old workbook: bad zip"},
      {"repeat_two_levels_down",
       {"Failed to parse old workbook: [CODE] bad zip", "[CODE] bad zip", "bad zip"},
       "Failed to parse old workbook: [CODE] bad zip"},
      {"distinct_texts_all_shown", {"Streaming diff failed", "[CSIGHT_DIFF_002] sink error"},
       "Streaming diff failed: [CSIGHT_DIFF_002] sink error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chain is built from the back of the list: the last text starts it, and the loop begins
    // at rbegin() + 1 so that it isn't added twice.
    CliError error(c.links.back());
    for (auto link = c.links.rbegin() + 1; link != c.links.rend(); ++link) {
      // context() can only be called on an rvalue, hence the move; the result is assigned back to
      // the same variable.
      error = std::move(error).context(*link);
    }
    EXPECT_EQ(error.display(), c.display);
  }
}

TEST(CliError, TypedCausesAreFoundThroughContext) {
  const std::error_code pipe = std::make_error_code(std::errc::broken_pipe);
  const CliError error = CliError::of(pipe, pipe.message()).context("writing the report");
  EXPECT_TRUE(error.any_cause<std::error_code>([&](const std::error_code& code) { return code == pipe; }));
  EXPECT_FALSE(error.any_cause<std::error_code>(
      [](const std::error_code& code) { return code == std::errc::no_space_on_device; }));
  // The predicate accepts everything, so false here means that a plain message holds no
  // std::error_code at all.
  EXPECT_FALSE(CliError("plain").any_cause<std::error_code>([](const std::error_code&) { return true; }));
}

}  // namespace
}  // namespace gridlark
