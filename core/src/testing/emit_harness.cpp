/*
 * Turns the operations the harness's sink has collected into short texts.
 */
#include "core/src/testing/emit_harness.h"

#include "core/src/testing/op_summary.h"

namespace gridlark::testing {

std::vector<std::string> EmitHarness::summary() const {
  return op_summaries(sink.ops());
}

}  // namespace gridlark::testing
