/*
 * Checks the exact bytes and error texts that come out of the JSON lines sink, and the order and
 * errors of the buffered descriptor writer beneath it. In-memory writers capture the output for
 * comparison, while `/dev/full` and a pipe without a reader make real writes fail. For headers
 * written on a thread, `SlowWriter` holds that thread back so that lines pile up in the sink, and
 * the test lets it go once the lines are emitted.
 */
#include "core/src/output/json/json_lines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace gridlark {
namespace {

TEST(JsonLinesSink, HeaderOnceThenOneLinePerOperation) {
  StringWriter out;
  JsonLinesSink sink(out, "1");
  const std::string_view strings[] = {"", "Sheet1", "a\"b\\", "tab\there\x01", "caf\xc3\xa9"};
  ASSERT_TRUE(sink.begin(strings).has_value());
  ASSERT_TRUE(sink.begin(strings).has_value());
  ASSERT_TRUE(sink.emit(SheetAdded{1}).has_value());
  // The empty optional leaves no key in the expected line, not a null.
  ASSERT_TRUE(sink.emit(RowRemoved{1, 0, std::nullopt}).has_value());
  ASSERT_TRUE(sink.finish().has_value());
  EXPECT_EQ(out.text(),
            "{\"kind\":\"Header\",\"version\":\"1\",\"strings\":[\"\",\"Sheet1\",\"a\\\"b\\\\\","
            "\"tab\\there\\u0001\",\"caf\xc3\xa9\"]}\n"
            "{\"kind\":\"SheetAdded\",\"sheet\":1}\n"
            "{\"kind\":\"RowRemoved\",\"sheet\":1,\"row_idx\":0}\n");
}

TEST(JsonLinesSink, EmptyStringTable) {
  StringWriter out;
  JsonLinesSink sink(out, "1");
  const std::string_view strings[] = {""};
  ASSERT_TRUE(sink.begin(strings).has_value());
  EXPECT_EQ(out.text(), "{\"kind\":\"Header\",\"version\":\"1\",\"strings\":[\"\"]}\n");
}

// A table far larger than one written piece is still one header line, each
// text once and in order.
TEST(JsonLinesSink, LargeStringTableIsOneLine) {
  std::vector<std::string> texts;
  std::string expected = "{\"kind\":\"Header\",\"version\":\"1\",\"strings\":[";
  for (int k = 0; k < 20000; ++k) {
    texts.push_back("text number " + std::to_string(k));
    // The comma goes before each text but the first, so none trails before the closing bracket.
    expected += (k ? ",\"" : "\"") + texts.back() + "\"";
  }
  expected += "]}\n";
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  StringWriter out;
  JsonLinesSink sink(out, "1");
  ASSERT_TRUE(sink.begin(views).has_value());
  ASSERT_TRUE(sink.begin(views).has_value());
  EXPECT_EQ(out.text(), expected);
}

TEST(JsonLinesSink, NonFiniteNumberLeavesNoPartialLine) {
  StringWriter out;
  JsonLinesSink sink(out, "1");
  // No `begin` here: `emit` does not require a header, so the output holds operation lines alone.
  ASSERT_TRUE(sink.emit(SheetAdded{1}).has_value());
  CellSnapshot bad{
      {0, 0}, CellValue::of_number(std::numeric_limits<double>::quiet_NaN()), std::nullopt};
  // Serialising fails before the writer is called, so whatever `line_` holds by then stays inside
  // the sink until the next `emit` clears it.
  auto result = sink.emit(CellEdited{1, {0, 0}, bad, bad, FormulaDiffResult::Unchanged});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "[CSIGHT_DIFF_002] sink error: non-finite numbers are not supported in JSON output. "
            "Suggestion: "
            "check the output destination and retry.");
  // The next line starts from a clean buffer.
  ASSERT_TRUE(sink.emit(SheetRemoved{2}).has_value());
  EXPECT_EQ(out.text(),
            "{\"kind\":\"SheetAdded\",\"sheet\":1}\n{\"kind\":\"SheetRemoved\",\"sheet\":2}\n");
}

TEST(JsonLinesSink, FullDeviceGivesTheSinkErrorText) {
  // On Linux, every write to this device fails with ENOSPC, error 28.
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  // Starts out as a success, so the check after the block fails unless an error was really
  // assigned. It lives outside the block because the sink and the writer must be gone before the
  // descriptor is closed.
  std::expected<void, DiffError> failure;
  {
    BufferedFdWriter writer(fd);
    JsonLinesSink sink(writer, "1");
    const std::string_view strings[] = {""};
    // Small lines stay in the buffer; the device refuses them at finish.
    ASSERT_TRUE(sink.begin(strings).has_value());
    failure = sink.finish();
  }
  ::close(fd);
  ASSERT_FALSE(failure.has_value());
  EXPECT_EQ(failure.error().message(),
            "[CSIGHT_DIFF_002] sink error: No space left on device (os error 28). Suggestion: "
            "check the output "
            "destination and retry.");
}

TEST(JsonLinesSink, WriterErrorInTheTableIsTheSinkError) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  // Each text takes 49 bytes with its quotes and comma, about 980,000 in all, so the buffer
  // overflows during the table and the error comes from `begin` itself, not from `finish`.
  const std::vector<std::string> texts(20000, "a text long enough to fill the writer's buffer");
  std::expected<void, DiffError> failure;
  {
    BufferedFdWriter writer(fd);
    JsonLinesSink sink(writer, "1");
    failure = sink.begin(texts);
  }
  ::close(fd);
  ASSERT_FALSE(failure.has_value());
  EXPECT_EQ(failure.error().message(),
            "[CSIGHT_DIFF_002] sink error: No space left on device (os error 28). Suggestion: "
            "check the output destination and retry.");
}

// Holds its writes until `release` is set (or a fallback delay from its
// making has passed), so that lines are emitted while the header is still being
// written behind; can refuse everything once it has taken `fail_after` bytes.
class SlowWriter final : public ByteWriter {
 public:
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    // The time limit prevents a deadlock: when an `emit` blocks on the header because too many
    // lines wait, the test cannot reach the store to `release` that would free this thread.
    while (!release.load() && std::chrono::steady_clock::now() < hold_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A piece that would pass the limit is refused whole, so `text` never grows beyond
    // `fail_after`.
    if (text.size() + bytes.size() > fail_after) return std::unexpected(OutputError{28});
    text.append(bytes);
    return {};
  }
  std::expected<void, OutputError> flush() override { return {}; }

  std::atomic<bool> release{false};
  const std::chrono::steady_clock::time_point hold_until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  std::size_t fail_after = std::numeric_limits<std::size_t>::max();
  // Needs no lock: the header's thread appends first, and the emitting thread only after joining
  // it.
  std::string text;
};

std::vector<std::string> numbered_texts(int count) {
  std::vector<std::string> texts;
  for (int k = 0; k < count; ++k) texts.push_back("text number " + std::to_string(k));
  return texts;
}

// The header written behind gives the bytes written in the call, however
// many lines were emitted meanwhile: a few, or more than may wait for it.
TEST(JsonLinesSink, HeaderWrittenBehindKeepsTheBytes) {
  const std::vector<std::string> texts = numbered_texts(20000);
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  struct Case {
    const char* name;
    std::size_t lines;
  };
  // A removed row takes at least 44 bytes as a line, so 4,194,304 / 20 = 209,715 of them come to
  // over 9 MB, more than twice what may wait. The three lines of the first case fit easily.
  const Case cases[] = {
      {"a few lines", 3},
      {"more lines than wait", JsonLinesSink::kWaitingLineBytes / 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT in here returns from the lambda only, so the comparisons after a failed run still
    // execute.
    auto run = [&](ByteWriter& out, HeaderWriting mode, std::atomic<bool>* release) {
      JsonLinesSink sink(out, "1", mode);
      ASSERT_TRUE(sink.begin(views).has_value());
      for (std::size_t k = 0; k < c.lines; ++k) {
        ASSERT_TRUE(sink.emit(RowRemoved{1, static_cast<std::uint32_t>(k), std::nullopt}).has_value());
      }
      // Released only after the last `emit`, so that lines meet a header still in progress;
      // `finish` then joins without sitting out the delay.
      if (release != nullptr) release->store(true);
      ASSERT_TRUE(sink.finish().has_value());
    };
    StringWriter expected;
    run(expected, HeaderWriting::InCall, nullptr);
    SlowWriter behind;
    run(behind, HeaderWriting::Behind, &behind.release);
    EXPECT_EQ(behind.text.size(), expected.text().size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a mismatch.
    EXPECT_TRUE(behind.text == expected.text());
  }
}

// A writer failing inside a header written behind fails the calls that
// follow, and no line comes after the part of the header it took.
TEST(JsonLinesSink, WriterErrorBehindTheDiffFailsWhatFollows) {
  const std::vector<std::string> texts = numbered_texts(20000);
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  SlowWriter out;
  // The whole header is about 389,000 bytes, so the writer gives out partway through the table.
  out.fail_after = 100000;
  JsonLinesSink sink(out, "1", HeaderWriting::Behind);
  ASSERT_TRUE(sink.begin(views).has_value());
  // Succeeds although the header is going to fail, because the line is only queued.
  ASSERT_TRUE(sink.emit(SheetAdded{1}).has_value());  // waits for the header
  out.release.store(true);
  const std::expected<void, DiffError> finished = sink.finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().message(),
            "[CSIGHT_DIFF_002] sink error: No space left on device (os error 28). Suggestion: "
            "check the output destination and retry.");
  // The thread is already joined by now; the stored `header_error_` is what fails this call.
  EXPECT_FALSE(sink.emit(SheetAdded{2}).has_value());
  // Covers both lines: the queued one, dropped when the header failed, and the one refused
  // afterwards.
  EXPECT_EQ(out.text.find("SheetAdded"), std::string::npos);
  EXPECT_LE(out.text.size(), out.fail_after);
}

TEST(BufferedFdWriter, ClosedPipeIsAWriteErrorNotASignal) {
  // By default SIGPIPE would kill the test process; ignored, it lets the write return EPIPE, error
  // 32.
  std::signal(SIGPIPE, SIG_IGN);  // as the program does at start
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  BufferedFdWriter writer(fds[1]);
  // Succeeds because the single byte is only buffered; the pipe is first written to by `flush`.
  ASSERT_TRUE(writer.write_all("x").has_value());
  auto flushed = writer.flush();
  ::close(fds[1]);
  ASSERT_FALSE(flushed.has_value());
  EXPECT_EQ(flushed.error().message(), "Broken pipe (os error 32)");
}

TEST(BufferedFdWriter, KeepsOrderAcrossTheBufferBoundary) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string expected;
  {
    BufferedFdWriter writer(fds[1]);
    for (int piece = 0; piece < 3; ++piece) {
      // A different letter for each piece makes a swapped or lost piece show up in the comparison.
      const std::string small(5000, static_cast<char>('a' + piece));
      ASSERT_TRUE(writer.write_all(small).has_value());
      expected += small;
    }
    // Follows 15,000 bytes of small pieces, so anything still buffered must go out before it. With
    // "end" the total is 24,003 bytes.
    const std::string large(9000, 'z');
    ASSERT_TRUE(writer.write_all(large).has_value());
    expected += large;
    ASSERT_TRUE(writer.write_all("end").has_value());
    expected += "end";
    // Pipe capacity (64 KiB) holds all of it without a reader.
    ASSERT_TRUE(writer.flush().has_value());
  }
  ::close(fds[1]);
  std::string got;
  char chunk[4096];
  // Ends when `read` returns 0, which needs the write end closed first; otherwise it would block
  // on the empty pipe.
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
    got.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace gridlark
