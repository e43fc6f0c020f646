// The two results of a diff call. A `DiffReport` owns everything it refers
// to (operations, a copy of the string table unless its maker borrowed the
// pool's, warnings); a `DiffSummary` is
// what is left of a diff whose operations went to a sink. In both, whoever
// appends a warning also clears `complete`, permission-binding ones excepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/src/diff/diff_op.h"
#include "core/src/diff/text_table.h"

namespace gridlark {

struct DiffReport {
  std::string version = "1";
  TextTable strings;                 // position = StringId
  std::vector<DiffOp> ops;           // emission order
  bool complete = true;              // false exactly when a non-binding warning is recorded
  std::vector<std::string> warnings;
};

struct DiffSummary {
  std::vector<std::string> warnings;
  std::uint64_t op_count = 0;  // accepted by the sink, saturating
  bool complete = true;        // as in DiffReport
};

}  // namespace gridlark
