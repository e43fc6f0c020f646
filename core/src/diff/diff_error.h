// The one error type of the diff engine and of the sinks it writes into.
// Every fallible engine routine returns it by value and passes it up
// unchanged; the display text carries a bracketed code of the area DIFF.
//
// Example:
//   DiffError e = DiffError::sink_error("No space left on device (os error 28)");
//   e.message();  // "[CSIGHT_DIFF_002] sink error: No space left on ..."
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/model/common/string_pool.h"

namespace gridlark {

struct DiffError {
  enum class Kind : std::uint8_t { LimitsExceeded, SinkError, SheetNotFound, InternalError };

  // A sheet pair over `max_align_rows`/`max_align_cols` with
  // `on_limit_exceeded` = ReturnError. `rows`/`cols` are the larger counts
  // of the two sheets.
  struct LimitsExceeded {
    StringId sheet;
    std::uint32_t rows;
    std::uint32_t cols;
    std::uint32_t max_rows;
    std::uint32_t max_cols;
  };
  // A sink could not write; `message` is the output error's text.
  struct SinkError {
    std::string message;
  };
  // The database-mode sheet lookup found no sheet named `requested`.
  struct SheetNotFound {
    std::string requested;
    std::vector<std::string> available;
  };
  // Never produced by the engine; callers map it to their own exit code.
  struct InternalError {
    std::string message;
  };

  std::variant<LimitsExceeded, SinkError, SheetNotFound, InternalError> detail;

  static DiffError limits_exceeded(StringId sheet, std::uint32_t rows, std::uint32_t cols,
                                   std::uint32_t max_rows, std::uint32_t max_cols);
  static DiffError sink_error(std::string message);
  static DiffError sheet_not_found(std::string requested, std::vector<std::string> available);
  static DiffError internal_error(std::string message);

  Kind kind() const { return static_cast<Kind>(detail.index()); }
  // "CSIGHT_DIFF_001" .. "CSIGHT_DIFF_004".
  std::string_view code() const;

  // The display text. `LimitsExceeded` names its sheet through `pool`, which
  // must be the pool of the diff that produced the error.
  std::string message(const StringPool& pool) const;
  // The same text, resolving the sheet name through the calling thread's
  // pool; it borrows that pool only for `LimitsExceeded`, so it must not be
  // called for that variant while the pool is borrowed (a nested borrow
  // aborts).
  std::string message() const;

  // Field-by-field form for diagnostics, e.g.
  // `SinkError { message: "disk full" }`.
  std::string debug_string() const;
};

}  // namespace gridlark
