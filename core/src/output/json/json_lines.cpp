/*
 * Builds each operation in `line_` and passes it to the writer directly or, while a header's
 * thread is still running, by way of `waiting_`. That thread has `writer_` and `header_error_` to
 * itself until it is joined, so the calling thread touches either only after the join. Once set,
 * `header_error_` stays, and every later `emit` and `finish` fails.
 */
#include "core/src/output/json/json_lines.h"

#include "core/src/output/json/json_write.h"
#include "core/src/output/json/string_list.h"

namespace gridlark {
namespace {

std::expected<void, DiffError> as_sink_error(std::expected<void, OutputError> result) {
  if (!result) return std::unexpected(DiffError::sink_error(result.error().message()));
  return {};
}

}  // namespace

JsonLinesSink::~JsonLinesSink() {
  if (header_.joinable()) header_.join();
}

std::expected<void, DiffError> JsonLinesSink::header_out() {
  if (header_.joinable()) {
    header_.join();
    // Lines never follow a header the writer refused: they would continue
    // a line cut short.
    if (!header_error_) {
      if (std::expected<void, OutputError> written = writer_.write_all(waiting_); !written) {
        header_error_ = written.error();
      }
    }
    // Assigning a fresh string gives up the storage that `clear` would normally keep.
    waiting_ = std::string();
  }
  if (header_error_) return std::unexpected(DiffError::sink_error(header_error_->message()));
  return {};
}

std::expected<void, DiffError> JsonLinesSink::begin(TextsView strings) {
  if (header_written_) return {};
  line_.clear();
  line_.push_back('{');
  write_json_key(line_, "kind");
  write_quoted_literal(line_, "Header");
  write_comma(line_);
  write_json_key(line_, "version");
  write_json_string(line_, version_);
  write_comma(line_);
  write_json_key(line_, "strings");
  line_.push_back('[');
  if (header_mode_ == HeaderWriting::Behind && strings.size() > kStringListPieceTexts) {
    // Set before the thread starts: a second `begin` that got this far would assign to a joinable
    // `header_`, which terminates the program.
    header_written_ = true;
    header_ = std::thread([this, strings, before = std::move(line_)] {
      if (std::expected<void, OutputError> written =
              write_json_string_list(writer_, strings, {.first = "", .rest = ","}, before, "]}\n");
          !written) {
        header_error_ = written.error();
      }
      // Set after a failure too, so the next `emit` joins and returns the error instead of
      // queueing its line.
      header_done_.store(true, std::memory_order_release);
    });
    return {};
  }
  // The table goes out as it is encoded: a table of millions of texts would
  // otherwise be held again, whole, as one line. A small header is one piece.
  if (auto written = as_sink_error(write_json_string_list(writer_, strings, {.first = "", .rest = ","}, line_, "]}\n"));
      !written) {
    return written;
  }
  header_written_ = true;
  return {};
}

std::expected<void, DiffError> JsonLinesSink::emit(DiffOp op) {
  line_.clear();
  if (auto serialised = write_op_json(line_, op); !serialised) {
    return std::unexpected(DiffError::sink_error(std::string(serialised.error().message())));
  }
  line_.push_back('\n');
  // With 4,194,290 bytes waiting, a 44-byte line would pass the limit of 4,194,304, so the call
  // blocks in `header_out`, which writes the waiting lines first; its own line then goes straight
  // to the writer.
  if (header_.joinable() || header_error_) {
    if (header_.joinable() && !header_done_.load(std::memory_order_acquire) &&
        waiting_.size() + line_.size() <= kWaitingLineBytes) {
      waiting_.append(line_);
      return {};
    }
    if (auto out = header_out(); !out) return out;
  }
  return as_sink_error(writer_.write_all(line_));
}

std::expected<void, DiffError> JsonLinesSink::finish() {
  if (auto out = header_out(); !out) return out;
  return as_sink_error(writer_.flush());
}

}  // namespace gridlark
