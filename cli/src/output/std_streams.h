// The console streams as the commands use them: one locked write per message
// on standard error, and a locked standard output whose write errors come
// back as values (a closed pipe never comes back: the program ends on it).
#pragma once

#include <cstdio>
#include <expected>
#include <string_view>

#include "cli/src/output/error_chain.h"

namespace gridlark {

// Writes `text` to standard error in one locked write; a failure is ignored,
// since there is nowhere left to report it.
void write_stderr(std::string_view text);

// Holds the lock on standard output for its lifetime, so that one writer's
// document is never interleaved with anything else.
class StdoutLock {
 public:
  StdoutLock();
  ~StdoutLock();
  StdoutLock(const StdoutLock&) = delete;
  StdoutLock& operator=(const StdoutLock&) = delete;

  // Returns the operating system's error (for example "No space left on
  // device") when the bytes cannot be written.
  [[nodiscard]] std::expected<void, CliError> write(std::string_view text);

  // Pushes buffered bytes out; returns the write error as `write` does.
  [[nodiscard]] std::expected<void, CliError> flush();
};

}  // namespace gridlark
