#include "core/src/align/alignment/move_lookup.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(MoveLookup, TellsWhichPairsAMoveCarries) {
  // Sources 2..4 (to 10..12) and 7 (to 0), given out of order, and a move
  // whose source reaches past a later one's start.
  const MoveLookup moves({{7, 0, 1}, {2, 10, 3}, {20, 30, 10}, {22, 50, 1}});
  struct Case {
    IndexPair pair;
    bool carried;
  };
  const Case cases[] = {
      {{2, 10}, true},   {{4, 12}, true},  {{3, 10}, false},  // off the move's diagonal
      {{5, 13}, false},                                        // past its end
      {{1, 9}, false},   {{7, 0}, true},   {{8, 1}, false},
      {{22, 50}, true},  {{22, 32}, true},                     // either of two overlapping sources
      {{29, 39}, true},  {{30, 40}, false}, {{0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pair.first << "," << c.pair.second);
    EXPECT_EQ(moves.carries(c.pair), c.carried);
  }
  EXPECT_FALSE(MoveLookup({}).carries({0, 0}));
}

}  // namespace
}  // namespace gridlark
