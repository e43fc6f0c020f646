#include "core/src/readers/container/part_stream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/src/model/common/check.h"
#include "core/src/readers/container/zip_container.h"

namespace gridlark {

// The producer inflates pieces into buffers the reader hands back once
// copied, so the same few buffers circulate and no fresh memory is touched
// per piece. Everything below `mutex` is shared.
struct PartStream::ReadAhead {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> ready;  // inflated pieces, in order
  std::vector<std::string> spare;
  std::size_t front_taken = 0;    // bytes of ready.front() already given out
  std::optional<ContainerError> error;
  bool ended = false;             // every byte inflated and the end checked
  bool stop = false;
  std::size_t depth = 0;
  std::jthread producer;          // last: joined before the rest goes

  void produce(detail::EntryReader& reader, std::size_t piece_bytes) {
    while (true) {
      std::string piece;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || ready.size() < depth; });
        if (stop) return;
        if (!spare.empty()) {
          piece = std::move(spare.back());
          spare.pop_back();
        }
      }
      piece.clear();
      auto n = reader.read_some(piece, piece_bytes);
      std::lock_guard lock(mutex);
      if (!n) {
        error = std::move(n.error());
      } else if (*n == 0) {
        ended = true;
      } else {
        ready.push_back(std::move(piece));
      }
      changed.notify_all();
      if (!n || *n == 0) return;
    }
  }
};

PartStream::PartStream(ZipContainer& container, detail::EntryRef entry,
                       detail::EntryReader reader)
    : container_(&container), entry_(std::move(entry)), reader_(std::move(reader)) {}

PartStream::PartStream(PartStream&& other) noexcept
    : container_(other.container_),
      entry_(std::move(other.entry_)),
      reader_(std::move(other.reader_)),
      ahead_(std::move(other.ahead_)),
      failed_(std::move(other.failed_)),
      ended_(other.ended_) {
  // The producer holds a reference to reader_: a running stream stays put.
  GL_CHECK(ahead_ == nullptr, "a stream with read-ahead is never moved");
}

PartStream::~PartStream() {
  if (!ahead_) return;
  {
    std::lock_guard lock(ahead_->mutex);
    ahead_->stop = true;
  }
  ahead_->changed.notify_all();
  ahead_->producer = {};  // joins
}

void PartStream::start_read_ahead(std::size_t piece_bytes, std::size_t depth) {
  GL_CHECK(!ahead_ && piece_bytes > 0 && depth > 0, "read-ahead starts once, with room");
  ahead_ = std::make_unique<ReadAhead>();
  ahead_->depth = depth;
  ahead_->producer =
      std::jthread([this, piece_bytes] { ahead_->produce(reader_, piece_bytes); });
}

std::expected<std::size_t, ContainerError> PartStream::take_ahead(std::string& out,
                                                                  std::size_t max) {
  // As many bytes as a direct read would give: up to `max`, across pieces.
  ReadAhead& ahead = *ahead_;
  std::unique_lock lock(ahead.mutex);
  std::size_t taken = 0;
  while (taken < max) {
    ahead.changed.wait(lock, [&] { return !ahead.ready.empty() || ahead.error || ahead.ended; });
    if (ahead.ready.empty()) {
      // An error after some bytes is given by the next call.
      if (ahead.error && taken == 0) return std::unexpected(*ahead.error);
      break;
    }
    std::string& front = ahead.ready.front();
    const std::size_t n = std::min(max - taken, front.size() - ahead.front_taken);
    out.append(front, ahead.front_taken, n);
    ahead.front_taken += n;
    taken += n;
    if (ahead.front_taken == front.size()) {
      ahead.spare.push_back(std::move(front));
      ahead.ready.pop_front();
      ahead.front_taken = 0;
      ahead.changed.notify_all();
    }
  }
  return taken;
}

std::expected<std::size_t, ContainerError> PartStream::read_some(std::string& out,
                                                                 std::size_t max) {
  if (failed_) return std::unexpected(*failed_);
  if (ended_) return 0;
  auto n = ahead_ ? take_ahead(out, max) : reader_.read_some(out, max);
  if (!n) {
    failed_ = n.error();
    return std::unexpected(std::move(n.error()));
  }
  if (*n == 0) {
    ended_ = true;
    container_->count_read(entry_.size, true);
  }
  return n;
}

}  // namespace gridlark
