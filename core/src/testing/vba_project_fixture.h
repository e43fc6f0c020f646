// Test-only builder of VBA projects as a workbook stores them in
// "xl/vbaProject.bin": a compound file (written with libgsf's writer) whose
// "VBA" storage holds the compressed `dir` stream and one stream per module,
// each a cache of filler bytes followed by the compressed source.
//
// Example:
//   VbaProjectFixture project;
//   project.modules.push_back({.name = "Module1", .source = "Sub A()\r\nEnd Sub\r\n"});
//   std::string bin = vba_project_bin(project);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridlark::testing {

struct VbaCompressOptions {
  bool literals_only = false;    // never emit a copy token
  bool raw_full_chunks = false;  // store every full 4096-byte chunk uncompressed
};

// The compressed container of `data`, greedy longest matches within each
// chunk. Aborts when the last chunk of incompressible data cannot fit.
std::string vba_compress(std::string_view data, VbaCompressOptions options = {});

struct VbaFixtureModule {
  std::string name;  // bytes in the project's code page
  bool procedural = true;
  std::string source;           // bytes in the project's code page
  std::size_t cache_bytes = 0;  // filler before the compressed source: the text offset
  bool omit_stream = false;     // list the module but write no stream for it
  // Also write the Unicode name records, widening each byte (right for ASCII
  // names only).
  bool unicode_names = true;
  std::optional<std::string> stream_name;  // the name when unset
  VbaCompressOptions compression;
};

struct VbaProjectFixture {
  std::uint16_t code_page = 1252;
  std::vector<VbaFixtureModule> modules;
};

// The decompressed `dir` stream: project records (the version record with
// its odd size field and a registered reference included), then the modules.
std::string vba_dir_stream(const VbaProjectFixture& project);

// The compound file of the project. `raw_dir`, when set, is written as the
// `dir` stream in place of the compressed vba_dir_stream.
std::string vba_project_bin(const VbaProjectFixture& project,
                            std::optional<std::string> raw_dir = std::nullopt);

// A compound file holding exactly these streams, each named by its path
// ("VBA/dir"); storages are created as the paths need them, in first-use
// order.
std::string compound_file(const std::vector<std::pair<std::string, std::string>>& streams);

}  // namespace gridlark::testing
