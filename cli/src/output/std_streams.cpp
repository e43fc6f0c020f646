/*
 * Wraps the C streams in explicit locks and turns failed standard output calls into CliError
 * values.
 */
#include "cli/src/output/std_streams.h"

#include <cerrno>
#include <system_error>

namespace gridlark {
namespace {

CliError write_error(int err) {
  // Zero would mean success in an error_code, so a failure without errno becomes EIO.
  const std::error_code code(err != 0 ? err : EIO, std::generic_category());
  return CliError::of(code, code.message());
}

}  // namespace

void write_stderr(std::string_view text) {
  flockfile(stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

StdoutLock::StdoutLock() { flockfile(stdout); }

StdoutLock::~StdoutLock() { funlockfile(stdout); }

std::expected<void, CliError> StdoutLock::write(std::string_view text) {
  // Cleared so that a stale errno is not reported.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    return std::unexpected(write_error(errno));
  }
  return {};
}

std::expected<void, CliError> StdoutLock::flush() {
  errno = 0;
  if (std::fflush(stdout) != 0) return std::unexpected(write_error(errno));
  return {};
}

}  // namespace gridlark
