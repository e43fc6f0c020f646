// The main of a fuzz target built without a fuzzing engine (GCC has none):
// it runs the target once over each seed file, so the targets build and run
// with the tests and never rot, and with --mutate-seconds it then runs the
// target over seeded mutations of those seeds for a fixed time.
//
//   fuzz_TARGET [--mutate-seconds N] [--seed S] [--crash-file PATH] PATH...
//
// A PATH is a file or a folder (its files, in name order). A crash is the
// sanitizer's report or an abort. Before each mutant runs it is written to
// the crash file (default "fuzz-crash" in the working folder), which is
// removed once the run ends well: after a crash it holds the input, and
// `fuzz_TARGET FILE` replays it. The mutants follow from the seed alone.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/src/testing/mutation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Mutants stay small: the targets look for faults in structure, not size.
constexpr std::size_t kMaxMutantBytes = std::size_t{64} << 10;

struct Options {
  double mutate_seconds = 0;
  std::uint64_t seed = 1;
  fs::path crash_file = "fuzz-crash";
  std::vector<fs::path> paths;
};

int usage(const char* why) {
  std::fprintf(stderr, "%s\nusage: fuzz_TARGET [--mutate-seconds N] [--seed S] [--crash-file PATH] PATH...\n",
               why);
  return 2;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void run_one(std::string_view input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// The seed files under `path`, in name order; false when it names nothing.
bool collect(const fs::path& path, std::vector<fs::path>& files) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
    return true;
  }
  if (!fs::is_directory(path, ec)) return false;
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return !ec;
}

bool write_crash_file(const fs::path& path, std::string_view input) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(input.data(), static_cast<std::streamsize>(input.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    const bool has_value = k + 1 < argc;
    try {
      if (arg == "--mutate-seconds" && has_value) {
        options.mutate_seconds = std::stod(argv[++k]);
      } else if (arg == "--seed" && has_value) {
        options.seed = std::stoull(argv[++k]);
      } else if (arg == "--crash-file" && has_value) {
        options.crash_file = argv[++k];
      } else if (arg.starts_with("--")) {
        return usage(("unknown option " + std::string(arg)).c_str());
      } else {
        options.paths.emplace_back(arg);
      }
    } catch (const std::exception&) {
      return usage(("bad value for " + std::string(arg)).c_str());
    }
  }

  std::vector<fs::path> files;
  for (const fs::path& path : options.paths) {
    if (!collect(path, files)) return usage(("no such seed file or folder: " + path.string()).c_str());
  }
  if (files.empty()) return usage("no seed files");

  std::vector<std::string> seeds(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (!read_file(files[k], seeds[k])) return usage(("cannot read " + files[k].string()).c_str());
    // Named before it runs: after a crash the last name is the culprit.
    std::printf("seed %s\n", files[k].c_str());
    std::fflush(stdout);
    run_one(seeds[k]);
  }
  if (options.mutate_seconds <= 0) {
    std::printf("%zu seeds ran\n", seeds.size());
    return 0;
  }

  gridlark::testing::Mutator mutator(options.seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.mutate_seconds);
  std::uint64_t runs = 0;
  do {
    // One to three stacked mutations of one seed.
    std::string mutant = seeds[mutator.below(seeds.size())];
    for (std::size_t n = 1 + mutator.below(3); n-- > 0;) mutant = mutator.mutate(mutant);
    if (mutant.size() > kMaxMutantBytes) mutant.resize(kMaxMutantBytes);
    if (!write_crash_file(options.crash_file, mutant)) {
      std::fprintf(stderr, "cannot write %s\n", options.crash_file.c_str());
      return 2;
    }
    run_one(mutant);
    ++runs;
  } while (std::chrono::steady_clock::now() < end);
  std::error_code ec;
  fs::remove(options.crash_file, ec);
  std::printf("%zu seeds and %llu mutants (seed %llu) ran\n", seeds.size(),
              static_cast<unsigned long long>(runs), static_cast<unsigned long long>(options.seed));
  return 0;
}
