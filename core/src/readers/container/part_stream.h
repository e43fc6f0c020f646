// One entry's uncompressed bytes, read a piece at a time, so that a reader
// can scan a part while the rest of it is still compressed and keep only a
// window of it in memory. The checks and errors are those of
// `ZipContainer::read_part_limited`: the entry must yield exactly its
// recorded size with a valid checksum, and it counts against the container's
// total only once it has ended that way.
//
// The stream reads through its container: the container must outlive it and
// must not be used otherwise while the stream has not ended (with read-ahead
// tasks of the thread pool inflate from it meanwhile).
//
// Example:
//   auto part = zip.stream_part("xl/worksheets/sheet1.xml");
//   std::string window;
//   while (true) {
//     auto n = part->read_some(window, 1 << 20);
//     if (!n) return std::unexpected(n.error());
//     if (*n == 0) break;  // ended: size and checksum verified
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/src/readers/container/container_error.h"
#include "core/src/readers/container/entry_reader.h"

namespace gridlark {

class ZipContainer;

class PartStream {
 public:
  PartStream(ZipContainer& container, detail::EntryRef entry, detail::EntryReader reader);
  PartStream(PartStream&&) noexcept;
  PartStream& operator=(PartStream&&) = delete;
  ~PartStream();

  // From here on tasks of the thread pool inflate up to `depth` pieces of
  // `piece_bytes` ahead of the reader, so inflating overlaps with whatever
  // the reader does with the bytes; no thread is started for it. The bytes,
  // their order and the errors are the same; an error is given once the
  // reader reaches it. Call once, before the first read.
  void start_read_ahead(std::size_t piece_bytes, std::size_t depth);

  // Appends at most `max` (> 0) further bytes to `out` and gives their
  // number; 0 once the entry has ended (then, and only then, its size is
  // added to the container's streamed total). Errors: ZipRead as read_part_limited
  // gives it (corrupt data, checksum mismatch, too few or too many bytes);
  // after an error the stream gives that error again.
  [[nodiscard]] std::expected<std::size_t, ContainerError> read_some(std::string& out,
                                                                     std::size_t max);
  bool ended() const { return ended_; }
  // The recorded uncompressed size and the part name.
  std::uint64_t size() const { return entry_.size; }
  const std::string& path() const { return entry_.path; }

 private:
  struct ReadAhead;
  [[nodiscard]] std::expected<std::size_t, ContainerError> take_ahead(std::string& out,
                                                                      std::size_t max);

  ZipContainer* container_;
  detail::EntryRef entry_;
  detail::EntryReader reader_;
  std::unique_ptr<ReadAhead> ahead_;
  std::optional<ContainerError> failed_;
  bool ended_ = false;
};

}  // namespace gridlark
