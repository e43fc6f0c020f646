/*
 * Reports a broken invariant and its place on stderr, then aborts the process without returning.
 */
#include "core/src/model/common/check.h"

#include <cstdio>
#include <cstdlib>

namespace gridlark::detail {

void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "gridlark: internal error: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace gridlark::detail
