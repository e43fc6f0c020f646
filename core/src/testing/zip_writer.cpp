/*
 * Lays out a ZIP archive in memory in one pass over the entries: each gets a local header and its
 * payload in the output, while its central directory record grows in a second string that is
 * appended at the end, followed by the end record. The header fields are worked out once per entry
 * and written to both places, so a recorded fault appears consistently in the two headers. The bad
 * signature is the exception and touches the local header alone.
 */
#include "core/src/testing/zip_writer.h"

#include <libdeflate.h>

#include <memory>
#include <stdexcept>

namespace gridlark::testing {
namespace {

// Writes the low 16 bits, low byte first, as ZIP stores its integers; higher bits are dropped.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, the "PK" signature.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// 1980-01-01, the first date the format can hold: a zero date (month 0) is
// no date at all, and some readers refuse it.
constexpr std::uint16_t kFirstDosDate = (1 << 5) | 1;

std::string deflate_raw(const std::string& data) {
  // One compressor per thread: allocating its large state for every entry
  // costs more than compressing a fixture's parts.
  thread_local const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
      libdeflate_alloc_compressor(6), libdeflate_free_compressor);
  // Sized for the worst case, since libdeflate returns 0 when the output does not fit; the string
  // is cut to the real length afterwards.
  std::string out(libdeflate_deflate_compress_bound(c.get(), data.size()), '\0');
  const std::size_t n =
      libdeflate_deflate_compress(c.get(), data.data(), data.size(), out.data(), out.size());
  if (n == 0) throw std::runtime_error("deflate failed");
  out.resize(n);
  return out;
}

}  // namespace

ZipWriter& ZipWriter::add(std::string name, std::string data, bool deflate) {
  return add(ZipEntry{.name = std::move(name), .data = std::move(data), .deflate = deflate});
}

ZipWriter& ZipWriter::add(ZipEntry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

std::string ZipWriter::finish() const {
  std::string out;
  std::string directory;
  for (const ZipEntry& e : entries_) {
    // Ready-made DEFLATE data wins over the deflate switch, and with neither the data is stored as
    // it is.
    const std::string payload =
        e.deflated_data ? *e.deflated_data : e.deflate ? deflate_raw(e.data) : e.data;
    // Computed from the uncompressed data, not the payload. An entry that gives only deflated_data
    // therefore needs recorded_crc and recorded_size to describe what it inflates to.
    const std::uint32_t crc =
        e.recorded_crc.value_or(libdeflate_crc32(0, e.data.data(), e.data.size()));
    const std::uint16_t method =
        e.recorded_method.value_or(e.deflate || e.deflated_data ? 8 : 0);
    const auto size = static_cast<std::uint32_t>(e.recorded_size.value_or(e.data.size()));
    const std::uint16_t flags = (e.encrypted_flag ? 1 : 0) | 0x0800;  // UTF-8 names
    // Taken before the local header is written, because the directory record must point at the
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());

    put32(out, e.bad_local_signature ? 0x04034b51 : 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);  // time
    put16(out, kFirstDosDate);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += payload;

    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, flags);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, kFirstDosDate);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(payload.size()));
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += e.name;
  }
  // Must be read before the directory is appended, as the end record stores where the directory
  // starts.
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

std::vector<char> ZipWriter::finish_bytes() const {
  const std::string s = finish();
  return {s.begin(), s.end()};
}

}  // namespace gridlark::testing
