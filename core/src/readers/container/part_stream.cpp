#include "core/src/readers/container/part_stream.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <tbb/task_group.h>

#include "core/src/model/common/check.h"
#include "core/src/readers/container/zip_container.h"

namespace gridlark {

// Pieces are inflated by tasks of the thread pool, one task at a time per
// stream, each inflating until `depth` pieces wait and then ending. A task
// never waits for the reader, so a workbook of thousands of sheets holds no
// thread per part and no pool thread sits idle in one. A reader that finds
// nothing ready while nobody inflates inflates the next piece itself: the
// task it would wait for may be queued behind other work, its own included.
// Pieces go into buffers the reader hands back once copied, so the same few
// buffers circulate and no fresh memory is touched per piece. Everything
// below `mutex` is shared; `tasks` is used by the reader's thread only.
struct PartStream::ReadAhead {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> ready;  // inflated pieces, in order
  std::vector<std::string> spare;
  std::size_t front_taken = 0;    // bytes of ready.front() already given out
  std::optional<ContainerError> error;
  bool ended = false;             // every byte inflated and the end checked
  bool stop = false;              // the stream is going
  bool inflating = false;         // a thread is inside reader->read_some
  bool queued = false;            // a task is queued or running
  std::size_t depth = 0;
  std::size_t piece_bytes = 0;
  detail::EntryReader* reader = nullptr;
  tbb::task_group tasks;          // last: waited for before the rest goes

  bool wants_piece() const { return !stop && !error && !ended && !inflating && ready.size() < depth; }

  // With `lock` held and `inflating` just set: inflates one piece with the
  // lock released.
  void inflate_one(std::unique_lock<std::mutex>& lock) {
    std::string piece;
    if (!spare.empty()) {
      piece = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    piece.clear();
    auto n = reader->read_some(piece, piece_bytes);
    lock.lock();
    inflating = false;
    if (!n) {
      error = std::move(n.error());
    } else if (*n == 0) {
      ended = true;
    } else {
      ready.push_back(std::move(piece));
    }
    changed.notify_all();
  }

  // With the lock held, on the reader's thread: starts a task when there is
  // room and none is queued.
  void schedule() {
    if (queued || !wants_piece()) return;
    queued = true;
    tasks.run([this] {
      std::unique_lock lock(mutex);
      while (wants_piece()) {
        inflating = true;
        inflate_one(lock);
      }
      queued = false;
    });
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
  // The tasks inflate through reader_: a running stream stays put.
  GL_CHECK(ahead_ == nullptr, "a stream with read-ahead is never moved");
}

PartStream::~PartStream() {
  if (!ahead_) return;
  {
    std::lock_guard lock(ahead_->mutex);
    ahead_->stop = true;
  }
  // A task inflating now finishes its piece; one still queued ends at once,
  // run here when no pool thread took it.
  ahead_->tasks.wait();
}

void PartStream::start_read_ahead(std::size_t piece_bytes, std::size_t depth) {
  GL_CHECK(!ahead_ && piece_bytes > 0 && depth > 0, "read-ahead starts once, with room");
  ahead_ = std::make_unique<ReadAhead>();
  ahead_->depth = depth;
  ahead_->piece_bytes = piece_bytes;
  ahead_->reader = &reader_;
  std::lock_guard lock(ahead_->mutex);
  ahead_->schedule();
  // The buffers the pieces circulate in are faulted in by another task
  // while the first piece inflates: fresh pages would otherwise be taken on
  // the inflating thread, which the scan waits on at the part's start.
  ReadAhead* const ahead = ahead_.get();
  ahead->tasks.run([ahead] {
    for (std::size_t k = 0; k < ahead->depth; ++k) {
      std::string buffer(ahead->piece_bytes, '\0');
      buffer.clear();
      std::lock_guard held(ahead->mutex);
      if (ahead->stop || ahead->ended) return;
      ahead->spare.push_back(std::move(buffer));
    }
  });
}

std::expected<std::size_t, ContainerError> PartStream::take_ahead(std::string& out,
                                                                  std::size_t max) {
  // As many bytes as a direct read would give: up to `max`, across pieces.
  ReadAhead& ahead = *ahead_;
  std::unique_lock lock(ahead.mutex);
  std::size_t taken = 0;
  while (taken < max) {
    if (ahead.ready.empty()) {
      if (ahead.error || ahead.ended) {
        // An error after some bytes is given by the next call.
        if (ahead.error && taken == 0) return std::unexpected(*ahead.error);
        break;
      }
      if (ahead.inflating) {
        ahead.changed.wait(lock, [&] { return !ahead.inflating; });
      } else {
        ahead.inflating = true;
        ahead.inflate_one(lock);
      }
      continue;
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
      ahead.schedule();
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
