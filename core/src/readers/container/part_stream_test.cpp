#include "core/src/readers/container/part_stream.h"

#include <gtest/gtest.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <string_view>

#include "core/src/readers/container/zip_container.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using testing::ZipEntry;
using testing::ZipWriter;
using Kind = ContainerError::Kind;

struct Mode {
  const char* name;
  std::size_t piece;
  bool read_ahead;
};
constexpr Mode kModes[] = {{"1-byte pieces", 1, false},   {"7-byte pieces", 7, false},
                           {"4 KiB pieces", 4096, false}, {"1-byte pieces ahead", 1, true},
                           {"7-byte pieces ahead", 7, true}, {"4 KiB pieces ahead", 4096, true}};

ZipContainer open_ok(const ZipWriter& writer) {
  auto zip = open_zip_container(writer.finish_bytes(), ContainerLimits{});
  if (!zip) ADD_FAILURE() << zip.error().debug();
  return std::move(*zip);
}

// Reads a stream to its end, asking for more than one piece at a time: each
// read must give all it was asked for until the last bytes.
std::expected<std::string, ContainerError> drain(PartStream& part, const Mode& mode) {
  if (mode.read_ahead) part.start_read_ahead(mode.piece, 2);
  const std::size_t ask = mode.piece * 3 + 1;
  std::string out;
  bool short_read = false;
  while (true) {
    const std::size_t before = out.size();
    auto n = part.read_some(out, ask);
    if (!n) return std::unexpected(n.error());
    if (out.size() - before != *n) ADD_FAILURE() << "appended other than " << *n;
    if (*n == 0) return out;
    if (short_read) ADD_FAILURE() << "a short read before the end";
    if (*n > ask) ADD_FAILURE() << "read of " << *n;
    short_read = *n < ask;
  }
}

std::string sample_text(std::size_t size) {
  std::string text;
  for (std::size_t n = 0; text.size() < size; ++n) text += "<c r=\"A" + std::to_string(n) + "\"/>";
  text.resize(size);
  return text;
}

TEST(PartStream, YieldsTheBytesOfAWholeReadAndCountsThemAtTheEnd) {
  const std::string text = sample_text(20000);
  for (const Mode& mode : kModes) {
    for (const bool deflate : {true, false}) {
      SCOPED_TRACE(std::string(mode.name) + (deflate ? " deflated" : " stored"));
      ZipWriter w;
      w.add("part", text, deflate).add("empty", "", deflate);
      ZipContainer zip = open_ok(w);
      auto part = zip.stream_part("part");
      ASSERT_TRUE(part) << part.error().debug();
      EXPECT_EQ(part->size(), text.size());
      std::string out;
      ASSERT_TRUE(part->read_some(out, mode.piece));
      EXPECT_EQ(zip.total_streamed(), 0u) << "counted before the end";
      out.clear();
      auto empty = zip.stream_part("empty");
      ASSERT_TRUE(empty);
      EXPECT_EQ(drain(*empty, mode).value(), "");

      auto again = zip.stream_part("part");
      ASSERT_TRUE(again);
      EXPECT_EQ(drain(*again, mode).value(), text);
      EXPECT_TRUE(again->ended());
      EXPECT_EQ(zip.total_streamed(), text.size());
    }
  }
}

// The resident KiB of this process's mappings of `path`.
long resident_kib_of(const std::filesystem::path& path) {
  std::ifstream smaps("/proc/self/smaps");
  long kib = 0;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    const std::string_view range = std::string_view(line).substr(0, line.find(' '));
    const bool header = range.find('-') != std::string_view::npos &&
                        std::ranges::all_of(range, [](char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)); });
    if (header) {
      inside = line.ends_with(path.string());
    } else if (inside && line.starts_with("Rss:")) {
      kib += std::stol(line.substr(4));
    }
  }
  return kib;
}

// A part streamed from a mapped file gives the pages it was inflated from
// back as it goes, so the read of a large sheet never holds its compressed
// bytes whole; the bytes read are those stored.
TEST(PartStream, AFileMappedPartLeavesResidentMemoryAsItIsInflated) {
  std::string noise(6 << 20, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("gridlark_part_stream_" + std::to_string(::getpid()) + ".zip");
  {
    ZipWriter w;
    w.add("noise", noise);
    std::ofstream(path, std::ios::binary) << w.finish();
  }
  auto zip = open_zip_container_file(path, ContainerLimits{});
  ASSERT_TRUE(zip) << zip.error().debug();
  auto part = zip->stream_part("noise");
  ASSERT_TRUE(part) << part.error().debug();
  std::string out;
  while (true) {
    auto n = part->read_some(out, 64 << 10);
    ASSERT_TRUE(n) << n.error().debug();
    if (*n == 0) break;
  }
  EXPECT_TRUE(out == noise);
  EXPECT_LT(resident_kib_of(path), 2048) << "KiB resident of a 6 MiB part";
  std::filesystem::remove(path);
}

// A DEFLATE block that stores `text` as it is (at most 65535 bytes).
std::string stored_block(std::string_view text, bool last) {
  const auto n = static_cast<std::uint16_t>(text.size());
  std::string block{static_cast<char>(last ? 1 : 0), static_cast<char>(n & 0xff), static_cast<char>(n >> 8),
                    static_cast<char>(~n & 0xff), static_cast<char>((~n >> 8) & 0xff)};
  return block + std::string(text);
}

// The stream holds every entry to its recorded size and checksum, with the
// reasons a whole read gives, and counts nothing for a failed entry.
TEST(PartStream, ReadErrorsMatchAWholeRead) {
  struct Case {
    const char* name;
    ZipEntry entry;
  };
  const std::string body = sample_text(9000);
  const Case cases[] = {
      {"understated size (bomb)", {.name = "x", .data = body, .recorded_size = 10}},
      {"overstated size", {.name = "x", .data = body, .recorded_size = 9500}},
      {"stored understated size",
       {.name = "x", .data = body, .deflate = false, .recorded_size = 100}},
      {"checksum mismatch", {.name = "x", .data = body, .recorded_crc = 1234}},
      // Broken data after many good bytes: the stream has handed those out
      // before it finds the fault.
      {"broken DEFLATE block after 6000 bytes",
       {.name = "x", .data = body, .recorded_size = 9000, .recorded_crc = 1,
        .deflated_data = stored_block(std::string_view(body).substr(0, 6000), false) + "\x07"}},
      {"DEFLATE data cut short",
       {.name = "x", .data = body, .recorded_size = 9000, .recorded_crc = 1,
        .deflated_data = stored_block(body, true).substr(0, 7000)}},
  };
  for (const Case& c : cases) {
    ZipWriter w;
    w.add(c.entry);
    ZipContainer zip = open_ok(w);
    auto whole = zip.read_part_limited("x");
    ASSERT_FALSE(whole) << c.name;
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      auto part = zip.stream_part("x");
      ASSERT_TRUE(part);
      auto streamed = drain(*part, mode);
      ASSERT_FALSE(streamed);
      EXPECT_EQ(streamed.error().kind, Kind::ZipRead);
      EXPECT_EQ(streamed.error().path, "x");
      EXPECT_EQ(streamed.error().reason, whole.error().reason);
      std::string more;
      EXPECT_FALSE(part->read_some(more, 1)) << "an error stays";
      EXPECT_EQ(zip.total_streamed(), 0u);
    }
  }
}

TEST(PartStream, OpeningChecksTheEntryAsAWholeReadDoes) {
  ContainerLimits limits{.max_part_uncompressed_bytes = 100, .max_total_uncompressed_bytes = 150,
                         .max_streamed_part_uncompressed_bytes = 100,
                         .max_streamed_total_uncompressed_bytes = 150};
  ZipWriter w;
  w.add("a", std::string(100, 'a'))
      .add("big", std::string(101, 'b'))
      .add(ZipEntry{.name = "locked", .data = "x", .encrypted_flag = true});
  auto zip = open_zip_container(w.finish_bytes(), limits);
  ASSERT_TRUE(zip);
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"missing", Kind::FileNotFound}, {"big", Kind::PartTooLarge},
                        {"locked", Kind::ZipRead}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto part = zip->stream_part(c.name);
    ASSERT_FALSE(part);
    EXPECT_EQ(part.error().kind, c.kind);
    EXPECT_EQ(part.error().kind, zip->read_part_limited(c.name).error().kind);
  }
  {
    auto first = zip->stream_part("a");
    ASSERT_TRUE(first);
    std::string out;
    while (!first->ended()) ASSERT_TRUE(first->read_some(out, 64));
  }
  auto over = zip->stream_part("a");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, Kind::TotalTooLarge);
  EXPECT_EQ(over.error().limit, 150u);
}

// A reader may stop early: the producer must be stopped and joined without
// touching the stream afterwards (ASan shows a use after free otherwise).
TEST(PartStream, AbandonedReadAheadStopsCleanly) {
  ZipWriter w;
  w.add("part", sample_text(200000));
  ZipContainer zip = open_ok(w);
  for (const std::size_t taken : {0, 1, 5000}) {
    SCOPED_TRACE(taken);
    auto part = zip.stream_part("part");
    ASSERT_TRUE(part);
    part->start_read_ahead(64, 3);
    std::string out;
    while (out.size() < taken) ASSERT_TRUE(part->read_some(out, 64));
  }
  EXPECT_EQ(zip.total_streamed(), 0u);
}

std::size_t threads_of_this_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Streams reading ahead take no thread each: a workbook of thousands of
// sheets streams as many parts. And a reader whose pool has no thread to
// spare, or who holds the pool's only one, still gets every byte: the
// pieces it waits for are not left to a task queued behind it.
TEST(PartStream, ReadAheadTakesNoThreadPerStreamNorASpareOne) {
  const std::string text = sample_text(50000);
  constexpr int kStreams = 48;
  ZipWriter w;
  for (int k = 0; k < kStreams; ++k) w.add("part" + std::to_string(k), text);
  ZipContainer zip = open_ok(w);
  const auto open_all = [&](std::list<PartStream>& streams) {
    for (int k = 0; k < kStreams; ++k) {
      auto part = zip.stream_part("part" + std::to_string(k));
      ASSERT_TRUE(part);
      streams.push_back(std::move(*part));
      streams.back().start_read_ahead(1000, 3);
    }
  };
  const auto drain_all = [&](std::list<PartStream>& streams) {
    // A few bytes of each in turn, so that every stream is mid-way at once.
    std::vector<std::string> out(kStreams);
    for (bool more = true; more;) {
      more = false;
      int k = 0;
      for (PartStream& part : streams) {
        auto n = part.read_some(out[k++], 777);
        ASSERT_TRUE(n);
        more = more || *n > 0;
      }
    }
    for (const std::string& bytes : out) EXPECT_EQ(bytes, text);
  };

  const std::size_t before = threads_of_this_process();
  {
    std::list<PartStream> streams;
    open_all(streams);
    EXPECT_LE(threads_of_this_process(), before + static_cast<std::size_t>(tbb::info::default_concurrency()));
    drain_all(streams);
  }
  for (const int slots : {1, 2}) {
    SCOPED_TRACE(slots);
    tbb::task_arena arena(slots);
    arena.execute([&] {
      std::list<PartStream> streams;
      open_all(streams);
      drain_all(streams);
    });
  }
}

}  // namespace
}  // namespace gridlark
