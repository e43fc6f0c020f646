// The workbook road of a DataMashup up to its sections: customXml item text,
// Base64 decoding and framing, over streams from 64 KiB to 16 MiB. The
// wrapped variant breaks the Base64 text into CR LF lines, which costs the
// one copy that drops the white space.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdlib>
#include <string>

#include "core/src/readers/datamashup/framing.h"

namespace gridlark {
namespace {

// A framed stream whose package-parts section fills `bytes`.
std::string stream_of(std::size_t bytes) {
  std::string stream(20 + bytes, '\0');
  const auto parts = static_cast<std::uint32_t>(bytes);
  for (int k = 0; k < 4; ++k) stream[4 + k] = static_cast<char>(parts >> (8 * k));
  for (std::size_t pos = 0; pos < bytes; ++pos) stream[8 + pos] = static_cast<char>(pos * 131);
  return stream;
}

std::string item_of(const std::string& stream, bool wrapped) {
  std::string base64(sodium_base64_ENCODED_LEN(stream.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
  sodium_bin2base64(base64.data(), base64.size(),
                    reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  base64.pop_back();
  std::string item = "<?xml version=\"1.0\" encoding=\"utf-8\"?><DataMashup xmlns=\"urn:x\">";
  for (std::size_t pos = 0; pos < base64.size(); pos += 76) {
    item += base64.substr(pos, 76);
    if (wrapped) item += "\r\n";
  }
  return item + "</DataMashup>";
}

void run(benchmark::State& state, bool wrapped) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string item = item_of(stream_of(bytes), wrapped);
  for (auto _ : state) {
    auto text = extract_mashup_text(item);
    auto stream = decode_mashup_base64(**text);
    auto raw = parse_framing(*stream);
    if (!raw || raw->package_parts.size() != bytes) std::abort();
    benchmark::DoNotOptimize(raw->package_parts.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * item.size()));
}

void BM_WorkbookMashup(benchmark::State& state) { run(state, false); }
void BM_WorkbookMashupWrapped(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_WorkbookMashup)
    ->RangeMultiplier(16)
    ->Range(64 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkbookMashupWrapped)
    ->RangeMultiplier(16)
    ->Range(64 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
