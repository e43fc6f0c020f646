// Test-only writer of ZIP archives in memory, with switches that break an
// entry in the ways hostile files do (a lying size, a bad local header, an
// encrypted flag, an unsupported method), so reader faults can be shown with
// a fixture built in the test itself.
//
// Example:
//   std::string zip = ZipWriter().add("a.txt", "hello").finish();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gridlark::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  // Faults, written into the headers while the data stays as it is.
  std::optional<std::uint64_t> recorded_size;   // uncompressed size in both headers
  std::optional<std::uint16_t> recorded_method; // e.g. 12 (bzip2)
  std::optional<std::uint32_t> recorded_crc;
  bool encrypted_flag = false;
  bool bad_local_signature = false;
  // DEFLATE data written as it is, in place of compressing `data` (with
  // recorded_size and recorded_crc saying what it inflates to).
  std::optional<std::string> deflated_data;
};

class ZipWriter {
 public:
  ZipWriter& add(std::string name, std::string data, bool deflate = true);
  ZipWriter& add(ZipEntry entry);

  // The archive's bytes.
  std::string finish() const;
  std::vector<char> finish_bytes() const;

 private:
  std::vector<ZipEntry> entries_;
};

}  // namespace gridlark::testing
