#include "core/src/output/json/string_list.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <tbb/parallel_pipeline.h>

#include "core/src/output/json/internal/json_scalars.h"

namespace gridlark {
namespace {

// Pieces encoded or waiting for the writer at once: enough to keep every
// thread encoding while one writes, and at most a few MiB.
constexpr std::size_t kPiecesInFlight = 16;

// Appends texts from `begin` until `end` or until `out` holds `limit` bytes;
// returns the index after the last text appended.
std::size_t encode_texts(std::string& out, TextsView texts, JsonListLeads leads, std::size_t begin,
                         std::size_t end, std::size_t limit) {
  std::size_t at = begin;
  for (; at < end && out.size() < limit; ++at) {
    out.append(at == 0 ? leads.first : leads.rest);
    detail::append_json_string(out, texts[at]);
  }
  return at;
}

// Texts [begin, end) written in pieces of about kStringListPieceBytes after
// what `bytes` holds, and `after` once they are done.
std::expected<void, OutputError> write_serially(ByteWriter& out, TextsView texts,
                                                JsonListLeads leads, std::size_t begin,
                                                std::size_t end, std::string& bytes,
                                                std::string_view after = {}) {
  for (;;) {
    begin = encode_texts(bytes, texts, leads, begin, end, kStringListPieceBytes);
    if (begin == end) bytes.append(after);
    if (auto written = out.write_all(bytes); !written) return written;
    bytes.clear();
    if (begin == end) return {};
  }
}

// A cache line each: a piece's string is written on every append, and
// neighbouring pieces are encoded on other threads at the same time.
struct alignas(64) Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t encoded_to = 0;  // below `end` when the byte bound cut the piece
  std::string bytes;
};

}  // namespace

std::expected<void, OutputError> write_json_string_list(ByteWriter& out, TextsView texts,
                                                        JsonListLeads leads,
                                                        std::string_view before,
                                                        std::string_view after) {
  if (texts.size() <= kStringListPieceTexts) {
    std::string bytes(before);
    return write_serially(out, texts, leads, 0, texts.size(), bytes, after);
  }
  if (auto written = out.write_all(before); !written) return written;
  // A ring of pieces, reused: the last stage takes pieces in order, so when
  // the first stage starts piece n, piece n - kPiecesInFlight has been
  // written (the pipeline never holds more pieces than that). Their room is
  // then faulted in once, not once per piece.
  std::vector<Piece> ring(kPiecesInFlight);
  std::size_t next_text = 0;
  std::size_t started = 0;
  std::optional<OutputError> error;
  std::atomic<bool> failed{false};
  const auto next_piece = [&](tbb::flow_control& control) -> Piece* {
    if (next_text == texts.size() || failed.load(std::memory_order_relaxed)) {
      control.stop();
      return nullptr;
    }
    Piece& piece = ring[started++ % kPiecesInFlight];
    piece.begin = next_text;
    piece.end = std::min(texts.size(), next_text + kStringListPieceTexts);
    next_text = piece.end;
    return &piece;
  };
  const auto encode = [&](Piece* piece) {
    piece->bytes.clear();
    if (!failed.load(std::memory_order_relaxed)) {
      piece->encoded_to = encode_texts(piece->bytes, texts, leads, piece->begin, piece->end,
                                       kStringListPieceBytes);
    }
    return piece;
  };
  const auto write = [&](Piece* piece) {
    if (error) return;
    auto written = out.write_all(piece->bytes);
    if (written && piece->encoded_to < piece->end) {
      piece->bytes.clear();
      written = write_serially(out, texts, leads, piece->encoded_to, piece->end, piece->bytes);
    }
    if (!written) {
      error = written.error();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  tbb::parallel_pipeline(
      kPiecesInFlight,
      tbb::make_filter<void, Piece*>(tbb::filter_mode::serial_in_order, next_piece) &
          tbb::make_filter<Piece*, Piece*>(tbb::filter_mode::parallel, encode) &
          tbb::make_filter<Piece*, void>(tbb::filter_mode::serial_in_order, write));
  if (error) return std::unexpected(*error);
  return out.write_all(after);
}

}  // namespace gridlark
