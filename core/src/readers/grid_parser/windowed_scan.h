// A forward scan over a part read as a stream, in a window that holds only
// the construct in progress and what has been read beyond it, so that the
// memory a scan needs is bounded by its largest construct, not by the part.
//
// The scan is a step function: from a position in the window it reads one
// construct and gives the position after it, npos when no markup is left,
// or an error. A step reads forward from its start and succeeds only on
// bytes it has seen, so on a window that ends early it either gives the
// result it gives on the whole part or fails; a failed step is retried once
// more bytes are in, and fails for good only on the whole rest of the part.
// Text without markup is dropped as soon as it is seen. Error positions are
// those of the whole part (lines and columns of the bytes dropped before the
// window are carried). A construct that is still unfinished after
// kMaxConstructBytes ends the scan: with its own error when more bytes did
// not change it, else with "XML construct longer than {} bytes".
//
// A read error of the part (ZipRead) wins over a scan error, as it would
// stop a whole read before any scan: after a scan error that comes before
// the part's end the rest is read (and dropped) first.
//
// Example:
//   auto done = scan_windowed(part, options,
//                             [&](std::string_view w, std::size_t q) { return step(w, q); },
//                             [&](std::string_view w) { return finish(w); });
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/src/readers/container/part_stream.h"
#include "core/src/readers/container/read_progress.h"
#include "core/src/readers/grid_parser/grid_parse_error.h"

namespace gridlark {

struct StreamScanOptions {
  // Bytes requested from the stream per read.
  std::size_t piece_bytes = std::size_t{1} << 20;
  // When set, the time spent reading (inflating) is added to it.
  std::chrono::steady_clock::duration* read_time = nullptr;
  // When not 0, a worksheet scan cuts the rows ahead of it in the window
  // into pieces of about this many bytes and scans them on the thread pool
  // (see worksheet_scanner.h); the result is the same.
  std::size_t row_chunk_bytes = 0;
  // When set, the bytes of the pieces whose cells were taken are added to it.
  std::uint64_t* pooled_bytes = nullptr;
  // When set, told the bytes of every read.
  ReadProgress* progress = nullptr;
};

using StreamScanError = std::variant<ContainerError, GridParseError>;

// No cell, tag or text element the application writes comes near this: its
// largest cell holds 32767 characters.
inline constexpr std::size_t kMaxConstructBytes = std::size_t{64} << 20;

namespace detail {

// The lines and columns of the bytes dropped before a window.
class WindowOrigin {
 public:
  void pass(std::string_view dropped);
  // `error`, positioned in the window, positioned in the part.
  GridParseError place(GridParseError error) const;

 private:
  std::uint64_t lines_ = 0;   // line feeds dropped
  std::uint64_t column_ = 0;  // bytes dropped since the last of them
};

std::expected<std::size_t, ContainerError> read_more(PartStream& part, std::string& window,
                                                     std::size_t want,
                                                     const StreamScanOptions& options);
// Reads the rest of the part, keeping nothing; a read error, or none.
std::optional<ContainerError> drain(PartStream& part);
bool same_error(const GridParseError& a, const GridParseError& b);

}  // namespace detail

// Step: (window, position) -> expected<position after the construct or
// npos, GridParseError>; a step may take a third argument, the offset in
// the part of the window's first byte. Finish: (the last window, whose end is the part's
// end) -> expected<void, GridParseError>, called once the steps are done.
template <class Step, class Finish>
std::expected<void, StreamScanError> scan_windowed(PartStream& part,
                                                   const StreamScanOptions& options, Step&& step,
                                                   Finish&& finish) {
  constexpr std::size_t kNoMarkup = std::string_view::npos;
  std::string window;
  std::size_t q = 0;
  std::uint64_t offset = 0;  // of window[0] in the part
  detail::WindowOrigin origin;
  std::optional<GridParseError> last_failure;
  auto drop = [&](std::size_t n) {
    origin.pass(std::string_view(window).substr(0, n));
    window.erase(0, n);
    q -= n;
    offset += n;
  };
  auto more = [&](std::size_t want) { return detail::read_more(part, window, want, options); };
  // Reading ahead before a step would reach the window's end keeps retries
  // (and the errors they build) to constructs larger than the margin.
  const std::size_t margin = options.piece_bytes / 8;
  while (true) {
    if (!part.ended() && window.size() - q < margin) {
      drop(q);
      if (auto n = more(options.piece_bytes); !n) return std::unexpected(std::move(n.error()));
    }
    auto next = [&] {
      if constexpr (std::is_invocable_v<Step&, std::string_view, std::size_t, std::uint64_t>) {
        return step(std::string_view(window), q, offset);
      } else {
        return step(std::string_view(window), q);
      }
    }();
    if (next && *next != kNoMarkup) {
      q = *next;
      last_failure.reset();
      continue;
    }
    if (part.ended()) {
      if (!next) return std::unexpected(origin.place(std::move(next.error())));
      break;
    }
    if (next) {
      // Only text is left in the window: none of it is looked at again.
      q = window.size();
      drop(q);
      last_failure.reset();
      if (auto n = more(options.piece_bytes); !n) return std::unexpected(std::move(n.error()));
      continue;
    }
    // Keep the step's bytes and read more; a step that needs more than one
    // more piece doubles the window, so a long construct costs linear time.
    drop(q);
    if (window.size() >= kMaxConstructBytes) {
      if (auto read_error = detail::drain(part)) return std::unexpected(std::move(*read_error));
      if (last_failure && detail::same_error(*last_failure, next.error())) {
        return std::unexpected(origin.place(std::move(next.error())));
      }
      return std::unexpected(origin.place(xml_error_at(
          window, 0, "XML construct longer than " + std::to_string(kMaxConstructBytes) + " bytes")));
    }
    const std::size_t want = last_failure ? std::max(options.piece_bytes, window.size())
                                          : options.piece_bytes;
    last_failure = std::move(next.error());
    if (auto n = more(want); !n) return std::unexpected(std::move(n.error()));
  }
  if (auto done = finish(std::string_view(window)); !done) {
    return std::unexpected(origin.place(std::move(done.error())));
  }
  return {};
}

}  // namespace gridlark
