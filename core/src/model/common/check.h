// Internal invariants. A broken invariant is a programmer error, never a
// consequence of user input: it prints where it broke and ends the process.
#pragma once

namespace gridlark::detail {
[[noreturn]] void check_failed(const char* what, const char* file, int line);
}  // namespace gridlark::detail

#define GL_CHECK(cond, what)                                    \
  do {                                                          \
    if (!(cond)) [[unlikely]]                                   \
      ::gridlark::detail::check_failed((what), __FILE__, __LINE__); \
  } while (0)
