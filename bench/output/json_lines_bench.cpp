// Streams CellEdited operations through the JSON-lines sink into /dev/null,
// the path a million-row diff takes with --format jsonl. Target: at least
// 3 million operations per second on one core.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/src/output/json/json_lines.h"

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

}  // namespace
}  // namespace gridlark
