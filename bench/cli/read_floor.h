// The floor any reader of a pair of workbooks pays: map each file, inflate
// each worksheet entry through the container's own streamed read (the
// inflater and checksum in use, with their bounds) and walk the bytes for
// cell start tags, both files at once on their own threads, as the diff
// reads them. Nothing is parsed or kept, so whatever the diff spends above
// this is its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/src/readers/container/zip_container.h"

namespace gridlark::bench {

struct FloorRun {
  double seconds = -1;
  std::uint64_t cell_tags = 0;  // "<c" followed by a blank, ">" or "/", over every file
  std::string error;            // set when a file could not be read
};

namespace detail {

inline bool is_worksheet(std::string_view name) {
  return name.starts_with("xl/worksheets/") && name.ends_with(".xml") &&
         name.find('/', 14) == std::string_view::npos;
}

// Cell tags in `bytes` that start before `end`; two bytes past it are read.
inline std::uint64_t count_cell_tags(std::string_view bytes, std::size_t end) {
  std::uint64_t count = 0;
  const char* at = bytes.data();
  const char* const stop = bytes.data() + end;
  while (at < stop) {
    at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(stop - at)));
    if (at == nullptr) break;
    const char after = at[2];
    count += at[1] == 'c' && (after == ' ' || after == '>' || after == '/' || after == '\t' ||
                              after == '\n' || after == '\r');
    ++at;
  }
  return count;
}

// The cell tags of every worksheet of one file, or the first error.
inline std::uint64_t scan_file(const std::filesystem::path& file, std::string& error) {
  auto zip = open_zip_container_file(file, ContainerLimits{});
  if (!zip) {
    error = zip.error().message();
    return 0;
  }
  std::uint64_t count = 0;
  std::string window;
  for (const std::string& name : zip->entry_names()) {
    if (!is_worksheet(name)) continue;
    auto part = zip->stream_part(name);
    if (!part) {
      error = part.error().message();
      return 0;
    }
    window.clear();
    while (true) {
      // A tag cut at a piece's end is counted once the next piece is in.
      auto n = part->read_some(window, std::size_t{1} << 20);
      if (!n) {
        error = n.error().message();
        return 0;
      }
      const bool last = *n == 0;
      if (last) window.append(2, '\0');  // room to look past the last byte
      if (window.size() < 2) continue;
      const std::size_t end = window.size() - 2;
      count += count_cell_tags(window, end);
      window.erase(0, end);
      if (last) break;
    }
  }
  return count;
}

}  // namespace detail

inline FloorRun inflate_and_scan_floor(const std::vector<std::filesystem::path>& files) {
  std::vector<std::uint64_t> counts(files.size());
  std::vector<std::string> errors(files.size());
  const auto started = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> readers;
    for (std::size_t k = 0; k < files.size(); ++k) {
      readers.emplace_back([&, k] { counts[k] = detail::scan_file(files[k], errors[k]); });
    }
  }
  FloorRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (!errors[k].empty()) run.error = files[k].filename().string() + ": " + errors[k];
    run.cell_tags += counts[k];
  }
  return run;
}

}  // namespace gridlark::bench
