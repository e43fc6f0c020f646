#include "core/src/align/alignment/reordered_rows.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The one-to-one matching of equal rows, as a partner per row (kNone for
// none) on each side.
struct Matching {
  std::vector<std::uint32_t> new_of_old;
  std::vector<std::uint32_t> old_of_new;
  bool extended = false;  // some match the alignment did not make
};

Matching match_equal_rows(const AlignmentResult& alignment, std::span<const u128> old_signatures,
                          std::span<const u128> new_signatures) {
  Matching m{std::vector<std::uint32_t>(old_signatures.size(), kNone),
             std::vector<std::uint32_t>(new_signatures.size(), kNone), false};
  for (const auto& [old_row, new_row] : alignment.matched) {
    if (old_signatures[old_row] != new_signatures[new_row]) continue;
    m.new_of_old[old_row] = new_row;
    m.old_of_new[new_row] = old_row;
  }
  // The unmatched old rows of each content, ascending: a map to the first
  // and a link from each to the next.
  SignatureMap first_free;
  std::vector<std::uint32_t> next_free(old_signatures.size(), kNone);
  for (std::size_t old_row = old_signatures.size(); old_row-- > 0;) {
    if (m.new_of_old[old_row] != kNone) continue;
    auto [head, inserted] = first_free.try_emplace(old_signatures[old_row], static_cast<std::uint32_t>(old_row));
    if (!inserted) {
      next_free[old_row] = *head;
      *head = static_cast<std::uint32_t>(old_row);
    }
  }
  if (first_free.size() == 0) return m;
  for (std::uint32_t new_row = 0; new_row < new_signatures.size(); ++new_row) {
    if (m.old_of_new[new_row] != kNone) continue;
    std::uint32_t* head = first_free.find(new_signatures[new_row]);
    if (head == nullptr || *head == kNone) continue;
    const std::uint32_t old_row = *head;
    *head = next_free[old_row];
    m.new_of_old[old_row] = new_row;
    m.old_of_new[new_row] = old_row;
    m.extended = true;
  }
  return m;
}

// Where each strip of `pairs` (ascending by old row) starts: a strip is a
// longest run of pairs next to each other on both sides.
std::vector<std::size_t> strips(std::span<const IndexPair> pairs) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < pairs.size(); ++pos) {
    if (pos == 0 || pairs[pos].first != pairs[pos - 1].first + 1 || pairs[pos].second != pairs[pos - 1].second + 1) {
      starts.push_back(pos);
    }
  }
  return starts;
}

// The strips that stay, by position (ascending): of the chains of strips
// whose new rows increase, the one keeping the most rows, then the most
// strips (so that the fewest runs move), then the earliest strips. A longest
// increasing run of rows never takes part of a strip (its rows are next to
// each other on both sides, nothing fits between them), so this is also a
// longest run of rows, and the one leaving the fewest moves.
std::vector<std::size_t> staying_strips(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> lengths) {
  // A chain's worth: its rows above its strips (a sheet has at most 2^20
  // rows, so the count of strips never reaches the rows' bits).
  constexpr int kRowShift = 24;
  auto worth = [&](std::size_t s) { return (std::uint64_t{lengths[s]} << kRowShift) | 1u; };
  std::uint32_t key_count = 0;
  for (const std::uint32_t key : keys) key_count = std::max(key_count, key + 1);
  // Right to left, the best chain starting at each strip: its worth plus the
  // best chain starting at a later strip of a greater key, found in a tree
  // of prefix maxima over the keys taken from the greatest down.
  std::vector<std::uint64_t> tree(std::size_t{key_count} + 1, 0);
  std::vector<std::uint64_t> best_from(keys.size(), 0);
  for (std::size_t s = keys.size(); s-- > 0;) {
    const std::size_t greater = key_count - 1 - keys[s];  // keys above this one, as a prefix
    std::uint64_t after = 0;
    for (std::size_t i = greater; i > 0; i -= i & (~i + 1)) after = std::max(after, tree[i]);
    best_from[s] = worth(s) + after;
    for (std::size_t i = greater + 1; i < tree.size(); i += i & (~i + 1)) tree[i] = std::max(tree[i], best_from[s]);
  }
  // Left to right, the first strip that still starts a best remainder.
  std::uint64_t need = 0;
  for (const std::uint64_t w : best_from) need = std::max(need, w);
  std::vector<std::size_t> chain;
  for (std::size_t s = 0; s < keys.size() && need > 0; ++s) {
    if (best_from[s] == need && (chain.empty() || keys[s] > keys[chain.back()])) {
      chain.push_back(s);
      need -= worth(s);
    }
  }
  return chain;
}

}  // namespace

void extract_reordered_rows(AlignmentResult& alignment, std::span<const u128> old_signatures,
                            std::span<const u128> new_signatures) {
  Matching m = match_equal_rows(alignment, old_signatures, new_signatures);
  if (!m.extended && alignment.moves.empty()) return;

  std::vector<IndexPair> pairs;  // every match, ascending by old row
  std::vector<std::uint32_t> keys;
  for (std::uint32_t old_row = 0; old_row < m.new_of_old.size(); ++old_row) {
    if (m.new_of_old[old_row] == kNone) continue;
    pairs.emplace_back(old_row, m.new_of_old[old_row]);
    keys.push_back(m.new_of_old[old_row]);
  }
  std::vector<bool> stays(pairs.size(), false);
  const std::vector<std::size_t> strip_starts = strips(pairs);
  std::vector<std::uint32_t> strip_keys, strip_lengths;
  for (std::size_t s = 0; s < strip_starts.size(); ++s) {
    const std::size_t end = s + 1 < strip_starts.size() ? strip_starts[s + 1] : pairs.size();
    strip_keys.push_back(keys[strip_starts[s]]);
    strip_lengths.push_back(static_cast<std::uint32_t>(end - strip_starts[s]));
  }
  for (std::size_t s : staying_strips(strip_keys, strip_lengths)) {
    std::fill_n(stays.begin() + static_cast<std::ptrdiff_t>(strip_starts[s]), strip_lengths[s], true);
  }

  AlignmentResult out;
  out.matched = pairs;
  for (std::size_t pos = 0; pos < pairs.size();) {
    if (stays[pos]) {
      ++pos;
      continue;
    }
    std::size_t end = pos + 1;
    while (end < pairs.size() && !stays[end] && pairs[end].first == pairs[end - 1].first + 1 &&
           pairs[end].second == pairs[end - 1].second + 1) {
      ++end;
    }
    out.moves.push_back(BlockMove{pairs[pos].first, pairs[pos].second, static_cast<std::uint32_t>(end - pos)});
    pos = end;
  }

  for (std::uint32_t old_row = 0; old_row < m.new_of_old.size(); ++old_row) {
    if (m.new_of_old[old_row] == kNone) out.deleted.push_back(old_row);
  }
  for (std::uint32_t new_row = 0; new_row < m.old_of_new.size(); ++new_row) {
    if (m.old_of_new[new_row] == kNone) out.inserted.push_back(new_row);
  }
  alignment = std::move(out);
}

}  // namespace gridlark
