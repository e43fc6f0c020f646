#include "core/src/align/alignment/repeated_block_move.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/model/common/check.h"
#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// How many starts of the block, from the first row that differs back, and
// how many places for it, from the last row that differs on, are tried for
// each length. Equal rows at the block's ends make several moves say the
// same, and one of them nearly always starts or lands within a few rows of
// the rows that differ.
constexpr std::uint32_t kEndSlack = 8;

// Rows as dense class ids, equal ids for equal signatures, so that the
// scans below compare 32-bit values.
struct Classes {
  std::vector<std::uint32_t> old_rows;
  std::vector<std::uint32_t> new_rows;
};

Classes classes_of(std::span<const u128> old_signatures, std::span<const u128> new_signatures) {
  SignatureMap ids(old_signatures.size());
  auto id = [&](u128 sig) { return *ids.try_emplace(sig, static_cast<std::uint32_t>(ids.size())).first; };
  Classes c;
  c.old_rows.reserve(old_signatures.size());
  c.new_rows.reserve(new_signatures.size());
  for (const u128 sig : old_signatures) c.old_rows.push_back(id(sig));
  for (const u128 sig : new_signatures) c.new_rows.push_back(id(sig));
  return c;
}

// For each start t of `text`, the length of the longest common prefix of
// text[t..] and `pattern`: the Z-function of pattern, a separator, text.
// O(|pattern| + |text|).
std::vector<std::uint32_t> common_prefixes(std::span<const std::uint32_t> pattern,
                                           std::span<const std::uint32_t> text) {
  const std::size_t size = pattern.size() + 1 + text.size();
  auto at = [&](std::size_t k) {
    return k < pattern.size() ? pattern[k] : k == pattern.size() ? kNone : text[k - pattern.size() - 1];
  };
  std::vector<std::uint32_t> z(size, 0);
  for (std::size_t k = 1, left = 0, right = 0; k < size; ++k) {
    std::size_t len = k < right ? std::min<std::size_t>(right - k, z[k - left]) : 0;
    // The separator matches nothing, so no match runs past the pattern.
    while (k + len < size && at(len) != kNone && at(len) == at(k + len)) ++len;
    z[k] = static_cast<std::uint32_t>(len);
    if (k + len > right) {
      left = k;
      right = k + len;
    }
  }
  return {z.begin() + static_cast<std::ptrdiff_t>(pattern.size() + 1), z.end()};
}

// Polynomial hashes of every prefix, to compare two blocks in O(1); a match
// is confirmed row by row before it is believed.
class PrefixHashes {
 public:
  explicit PrefixHashes(std::span<const std::uint32_t> rows) : hash_(rows.size() + 1, 0), power_(rows.size() + 1, 1) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      hash_[k + 1] = hash_[k] * kBase + rows[k] + 1;
      power_[k + 1] = power_[k] * kBase;
    }
  }
  std::uint64_t of(std::size_t start, std::size_t len) const {
    return hash_[start + len] - hash_[start] * power_[len];
  }

 private:
  static constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ULL;
  std::vector<std::uint64_t> hash_;
  std::vector<std::uint64_t> power_;
};

struct Found {
  std::uint32_t from = 0;  // the block's first row on the side it leaves
  std::uint32_t to = 0;    // its first row on the other side, further down
  std::uint32_t len = 0;
};

// A block of `from` rows that moved down, from `from_rows`[p, p + L) to
// `to_rows`[q, q + L), q > p, of the fewest rows L. Then `to_rows` is
// `from_rows` with rows [p + L, q + L) shifted up by L, so: p is at most the
// first row that differs (g), q + L at least the end of the last (e), the
// rows [p, q) of `to_rows` equal those L further down in `from_rows`, and
// the two blocks are equal. For each L the run of rows equal at that shift
// around g is read from two Z-functions (one forward from g, one backward
// from it), which bound p and q; at most kEndSlack^2 pairs (p, q) are then
// compared by their hashes. O(n kEndSlack^2) in all.
std::optional<Found> moved_down(std::span<const std::uint32_t> from_rows, std::span<const std::uint32_t> to_rows,
                                std::uint32_t g, std::uint32_t e, StopCheck* stop) {
  const std::uint32_t n = static_cast<std::uint32_t>(from_rows.size());
  // forward[L]: rows from g on where to_rows[r] == from_rows[r + L].
  const std::vector<std::uint32_t> forward = common_prefixes(to_rows.subspan(g), from_rows.subspan(g));
  // backward[n - g - L]: rows before g where to_rows[r] == from_rows[r + L].
  std::vector<std::uint32_t> to_before(to_rows.begin(), to_rows.begin() + g);
  std::vector<std::uint32_t> from_reversed(from_rows.begin(), from_rows.end());
  std::reverse(to_before.begin(), to_before.end());
  std::reverse(from_reversed.begin(), from_reversed.end());
  const std::vector<std::uint32_t> backward = common_prefixes(to_before, from_reversed);
  const PrefixHashes from_hashes(from_rows), to_hashes(to_rows);
  auto blocks_equal = [&](std::uint32_t p, std::uint32_t q, std::uint32_t len) {
    return from_hashes.of(p, len) == to_hashes.of(q, len) &&
           std::equal(from_rows.begin() + p, from_rows.begin() + p + len, to_rows.begin() + q);
  };
  for (std::uint32_t len = 1; len < n && g + len <= n; ++len) {
    if ((len - 1) % 256 == 0 && stop_requested(stop)) return std::nullopt;
    // to_rows[r] == from_rows[r + len] for r in [g, run_end)
    const std::uint32_t run_end = g + (len < forward.size() ? forward[len] : 0);
    if (e > g + len && run_end + len < e) continue;
    const std::uint32_t run_start = g - std::min(g, backward[n - g - len]);
    // p from g back, at most kEndSlack of them: each, with every q tried.
    for (std::uint32_t p = g, tried_p = 0; p + 1 > run_start && tried_p < kEndSlack; --p, ++tried_p) {
      const std::uint32_t first_q = std::max(p + 1, e > len ? e - len : 0);
      const std::uint32_t last_q = std::min(run_end, n - len);
      for (std::uint32_t q = first_q, tried_q = 0; q <= last_q && tried_q < kEndSlack; ++q, ++tried_q) {
        if (blocks_equal(p, q, len)) return Found{p, q, len};
      }
      if (p == 0) break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<BlockMove> find_repeated_block_move(std::span<const u128> old_signatures,
                                                  std::span<const u128> new_signatures, StopCheck* stop) {
  if (old_signatures.size() != new_signatures.size() || old_signatures.size() >= kNone) return std::nullopt;
  const std::uint32_t n = static_cast<std::uint32_t>(old_signatures.size());
  std::uint32_t g = 0;
  while (g < n && old_signatures[g] == new_signatures[g]) ++g;
  if (g == n) return std::nullopt;
  std::uint32_t e = n;
  while (e > g && old_signatures[e - 1] == new_signatures[e - 1]) --e;
  const Classes c = classes_of(old_signatures, new_signatures);
  // A block moved up is one moved down from the new side's view.
  const std::optional<Found> down = moved_down(c.old_rows, c.new_rows, g, e, stop);
  const std::optional<Found> up = moved_down(c.new_rows, c.old_rows, g, e, stop);
  if (stop_requested(stop)) return std::nullopt;
  if (down && (!up || down->len <= up->len)) return BlockMove{down->from, down->to, down->len};
  if (up) return BlockMove{up->to, up->from, up->len};
  return std::nullopt;
}

AlignmentResult alignment_of_block_move(std::uint32_t row_count, const BlockMove& move) {
  GL_CHECK(move.len > 0 && move.src_start + move.len <= row_count && move.dst_start + move.len <= row_count,
           "a block move within the rows");
  AlignmentResult result;
  result.matched.reserve(row_count);
  const std::uint32_t src = move.src_start, dst = move.dst_start, len = move.len;
  for (std::uint32_t old_row = 0; old_row < row_count; ++old_row) {
    std::uint32_t new_row = old_row;
    if (old_row >= src && old_row < src + len) {
      new_row = dst + (old_row - src);
    } else if (src < dst && old_row >= src + len && old_row < dst + len) {
      new_row = old_row - len;  // rows the block passed on its way down
    } else if (dst < src && old_row >= dst && old_row < src) {
      new_row = old_row + len;  // rows the block passed on its way up
    }
    result.matched.emplace_back(old_row, new_row);
  }
  result.moves.push_back(move);
  return result;
}

}  // namespace gridlark
