// Streams CellEdited operations through the JSON-lines sink into /dev/null,
// the path a million-row diff takes with --format jsonl. Target: at least
// 3 million operations per second on one core.
//
// BM_JsonLinesHeader: the header of a million distinct texts (a table of
// shared strings, some needing escapes), as the sink writes it on the pool,
// beside the same line written one text after another on one thread; each
// run checks that the two lines are equal.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack
#include <xxhash.h>

#include "core/src/output/json/json_lines.h"
#include "core/src/output/json/json_write.h"

namespace gridlark {
namespace {

// Counts the pieces passed on to the real writer (the sink hands over one
// whole line per call), so the benchmark can check that every line went out.
class CountingWriter final : public ByteWriter {
 public:
  explicit CountingWriter(ByteWriter& inner) : inner_(inner) {}
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    lines += !bytes.empty() && bytes.back() == '\n';
    return inner_.write_all(bytes);
  }
  std::expected<void, OutputError> flush() override { return inner_.flush(); }
  std::uint64_t lines = 0;

 private:
  ByteWriter& inner_;
};

DiffOp cell_edit(std::uint32_t row) {
  const std::uint32_t col = row % 40;
  const CellAddress addr{row, col};
  return CellEdited{1, addr, CellSnapshot{addr, CellValue::of_number(row * 0.25), std::nullopt},
                    CellSnapshot{addr, CellValue::of_text(row % 1000 + 2), 7},
                    FormulaDiffResult::TextChange};
}

void BM_JsonLinesCellEdited(benchmark::State& state) {
  const auto op_count = static_cast<std::uint32_t>(state.range(0));
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    BufferedFdWriter out(fd);
    CountingWriter counted(out);
    JsonLinesSink sink(counted, "1");
    const std::string_view strings[] = {"", "Sheet1"};
    if (!sink.begin(strings)) std::abort();
    for (std::uint32_t row = 0; row < op_count; ++row) {
      if (!sink.emit(cell_edit(row))) std::abort();
    }
    if (!sink.finish()) std::abort();
    if (counted.lines != std::uint64_t{op_count} + 1) {
      state.SkipWithError("a line went missing");
      break;
    }
  }
  ::close(fd);
  state.counters["ops_per_second"] = benchmark::Counter(
      static_cast<double>(op_count) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JsonLinesCellEdited)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<std::string> header_texts() {
  std::vector<std::string> texts;
  for (int k = 0; k < 1'000'000; ++k) {
    texts.push_back(k % 10 == 0 ? "a \"quoted\" text " + std::to_string(k) : "shared string " + std::to_string(k));
  }
  return texts;
}

// The header one text after another on one thread, handed over in pieces
// of 64 KiB.
template <class Write>
void header_one_by_one(const std::vector<std::string>& texts, Write write) {
  std::string line = R"({"kind":"Header","version":"1","strings":[)";
  for (std::size_t at = 0; at < texts.size(); ++at) {
    if (at > 0) line.push_back(',');
    write_json_string(line, texts[at]);
    if (line.size() >= (1 << 16)) {
      write(line);
      line.clear();
    }
  }
  line.append("]}\n");
  write(line);
}

// Hashes what it is given, so the header is checked without holding it.
class HashingWriter final : public ByteWriter {
 public:
  HashingWriter() { XXH3_64bits_reset(&state_); }
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    XXH3_64bits_update(&state_, bytes.data(), bytes.size());
    return {};
  }
  std::expected<void, OutputError> flush() override { return {}; }
  std::uint64_t digest() const { return XXH3_64bits_digest(&state_); }

 private:
  XXH3_state_t state_;
};

template <bool OnThePool>
void BM_JsonLinesHeader(benchmark::State& state) {
  const std::vector<std::string> texts = header_texts();
  std::string line;
  header_one_by_one(texts, [&](std::string_view piece) { line.append(piece); });
  const std::uint64_t expected = XXH3_64bits(line.data(), line.size());
  for (auto _ : state) {
    HashingWriter out;
    if constexpr (OnThePool) {
      JsonLinesSink sink(out, "1");
      if (!sink.begin(texts)) std::abort();
    } else {
      header_one_by_one(texts, [&](std::string_view piece) {
        if (!out.write_all(piece)) std::abort();
      });
    }
    if (out.digest() != expected) {
      state.SkipWithError("the header differs");
      break;
    }
  }
}
BENCHMARK_TEMPLATE(BM_JsonLinesHeader, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_JsonLinesHeader, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlark
