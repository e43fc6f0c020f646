// Early return for the report writers: each write either succeeds or its
// error ends the writer at that point, unchanged.
#pragma once

// `expr` yields std::expected<void, E>; on failure the enclosing function
// returns it (the function's return type must be the same expected).
#define GL_TRY_WRITE(expr)                        \
  do {                                            \
    if (auto gl_written_ = (expr); !gl_written_) { \
      return gl_written_;                         \
    }                                             \
  } while (false)
