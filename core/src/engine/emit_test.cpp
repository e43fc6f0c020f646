/*
 * Drives emit_op with runs of added rows and checks three things together: what reached the sink,
 * what was counted and what was warned. Dropped operations still return success, so the tests tell
 * them from accepted ones by the sink and the counter.
 */
#include "core/src/engine/emit.h"

#include <gtest/gtest.h>

#include "core/src/testing/emit_harness.h"
#include "core/src/testing/failing_sink.h"

namespace gridlark {
namespace {

// A base rather than a member of DiffRun: bases are built in the order listed, so the pool exists
// before EmitHarness receives it.
struct OwnPool {
  StringPool pool;
};

// One diff call's state with the gate wired to a sink.
struct DiffRun : OwnPool, testing::EmitHarness {
  DiffRun(DiffConfig c, DiffSink& s) : EmitHarness(pool, std::move(c)), target(s) {}
  // Offers `count` row operations; stops at the first error.
  std::expected<void, DiffError> offer(std::uint32_t count) {
    EmitContext to_target = context_on(target);
    for (std::uint32_t row = 0; row < count; ++row) {
      if (auto r = emit_op(to_target, RowAdded{0, row, std::nullopt}); !r) return r;
    }
    return {};
  }

  // Held by reference, so each test declares its sink before the run.
  DiffSink& target;
};

DiffConfig with_max_ops(std::optional<std::uint64_t> max_ops) {
  DiffConfig config = DiffConfig::balanced();
  config.max_ops = max_ops;
  return config;
}

TEST(EmitOp, OperationLimit) {
  const std::string warning3 =
      "op limit reached (3 ops); diff stopped early; results may be incomplete";
  const std::string warning0 =
      "op limit reached (0 ops); diff stopped early; results may be incomplete";
  struct Case {
    const char* name;
    std::optional<std::uint64_t> max_ops;
    std::uint32_t offered;
    std::size_t reached;
    std::vector<std::string> warnings;
  };
  // The limit trips on the operation after the last allowed one, not on reaching it. With a limit
  // of 3, five offers emit rows 0 to 2, row 3 aborts and warns, and row 4 is dropped silently;
  // three offers leave no warning.
  const Case cases[] = {
      {"no_limit", std::nullopt, 5, 5, {}},
      {"over_limit", 3, 5, 3, {warning3}},
      {"exactly_at_limit", 3, 3, 3, {}},
      {"zero_limit", 0, 2, 0, {warning0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VecSink sink;
    DiffRun run(with_max_ops(c.max_ops), sink);
    ASSERT_TRUE(run.offer(c.offered).has_value());
    EXPECT_EQ(sink.ops().size(), c.reached);
    EXPECT_EQ(run.op_count, c.reached);
    EXPECT_EQ(run.warnings, c.warnings);
    EXPECT_EQ(run.controller.aborted(), !c.warnings.empty());
  }
}

TEST(EmitOp, LimitCountsOperationsEmittedOutsideTheGate) {
  // Sheet operations of the workbook driver bypass the gate but add to the
  // counter, so they use up the limit too.
  VecSink sink;
  DiffRun run(with_max_ops(3), sink);
  // Starting at 2 under a limit of 3 leaves room for one row; the second offer trips the limit and
  // the other two are dropped.
  run.op_count = 2;
  ASSERT_TRUE(run.offer(4).has_value());
  EXPECT_EQ(sink.ops().size(), 1u);
  EXPECT_EQ(run.op_count, 3u);
  EXPECT_EQ(run.warnings.size(), 1u);
}

TEST(EmitOp, AfterATimeoutAbortOperationsAreDroppedWithoutAnOpLimitWarning) {
  DiffConfig config = with_max_ops(1);
  config.timeout_seconds = 0;
  VecSink sink;
  DiffRun run(config, sink);
  // Aborts the run before the first offer. Three offers against a limit of 1 would otherwise add
  // an operation limit warning, so the single warning below shows that the earlier abort wins.
  ASSERT_TRUE(run.controller.check_timeout(run.warnings));
  ASSERT_TRUE(run.offer(3).has_value());
  EXPECT_TRUE(sink.ops().empty());
  EXPECT_EQ(run.op_count, 0u);
  ASSERT_EQ(run.warnings.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(run.warnings[0].rfind("timeout after 0 seconds", 0), 0u);
}

TEST(EmitOp, SinkErrorIsReturnedUnchangedAndNotCounted) {
  testing::FailingSink sink(1, "broken pipe");
  DiffRun run(with_max_ops(std::nullopt), sink);
  auto result = run.offer(5);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), DiffError::Kind::SinkError);
  EXPECT_EQ(std::get<DiffError::SinkError>(result.error().detail).message, "broken pipe");
  // The sink takes the first row and refuses the second, where offer stops: two offered, one
  // counted, and the remaining three never tried.
  EXPECT_EQ(sink.offered, 2u);
  EXPECT_EQ(run.op_count, 1u);
}

TEST(EmitOp, CounterSaturates) {
  VecSink sink;
  DiffRun run(with_max_ops(std::nullopt), sink);
  // With no limit set, the full counter doesn't stop the row from reaching the sink; it just stays
  // at its maximum instead of wrapping to 0.
  run.op_count = std::numeric_limits<std::uint64_t>::max();
  ASSERT_TRUE(run.offer(1).has_value());
  EXPECT_EQ(sink.ops().size(), 1u);
  EXPECT_EQ(run.op_count, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace gridlark
