// Two worksheets, the input split at its first NUL byte (or in the middle
// when it has none), each packed as the one sheet of a workbook and opened
// as an input file is; when both open, the engine's report of the pair is
// replayed on the old workbook and must give the new one, nothing
// contradicted and nothing invented (core/src/testing/replay.h).
//
// Each input runs on a thread of its own, so the thread's string pool,
// which only grows, starts empty every time, and in one scheduler arena that
// outlives them all: an arena of the input's thread would be torn down after
// the thread ends, by the pool's workers, while libFuzzer looks for leaks,
// and what those still held would be reported as leaked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <tbb/task_arena.h>

#include "core/src/diff/diff_config.h"
#include "core/src/testing/replay_run.h"
#include "core/src/testing/xlsx_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\0');
  const std::size_t skip = cut == std::string_view::npos ? 0 : 1;
  if (cut == std::string_view::npos) cut = size / 2;
  const std::string old_xlsx = testing::XlsxWriter().sheet_xml("Data", std::string(input.substr(0, cut))).build();
  const std::string new_xlsx = testing::XlsxWriter().sheet_xml("Data", std::string(input.substr(cut + skip))).build();
  static tbb::task_arena arena;
  std::thread([&] {
    arena.execute([&] {
      const testing::ReplayRun run = testing::diff_and_replay(old_xlsx, new_xlsx, DiffConfig::balanced());
      if (run.open_error.empty() && !run.replay.ok()) {
        std::fprintf(stderr, "the report does not replay:\n%s\n", run.replay.describe().c_str());
        std::abort();
      }
    });
  }).join();
  return 0;
}
