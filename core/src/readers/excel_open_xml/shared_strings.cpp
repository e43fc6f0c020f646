#include "core/src/readers/excel_open_xml/shared_strings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_group.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/src/model/common/utf8.h"
#include "core/src/readers/grid_parser/cell_text.h"
#include "core/src/readers/grid_parser/windowed_scan.h"
#include "core/src/readers/grid_parser/worksheet_scanner.h"
#include "core/src/readers/xml/element_stack.h"
#include "core/src/readers/xml/markup_compatibility.h"
#include "core/src/readers/xml/markup_lexer.h"
#include "core/src/readers/xml/root_tracker.h"

namespace gridlark {
namespace {

using xml::Markup;
using xml::npos;

constexpr std::string_view kPart = "xl/sharedStrings.xml";
// Read ahead in pieces of a quarter MiB: pieces of 1 MiB, inflated on the
// pool's threads beside both inputs' tables, added some 8 MB to a pair's
// peak for a few milliseconds less waiting.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
constexpr std::size_t kPiecesAhead = 4;

// What a byte of a text means to the plain-item path: most mean nothing.
enum ByteRole : unsigned char { kPlainByte, kHighByte, kTextEnd, kMaybeSpecial };
constexpr std::array<unsigned char, 256> kByteRoles = [] {
  std::array<unsigned char, 256> roles{};
  for (std::size_t c = 0x80; c < 0x100; ++c) roles[c] = kHighByte;
  roles['<'] = kTextEnd;
  roles['&'] = roles['\r'] = roles['_'] = kMaybeSpecial;
  return roles;
}();

// A '_' needs the general path only before an 'x'; one that ends the window
// is left to it too. Every other special byte needs it.
bool needs_general_path(std::string_view b, std::size_t at) {
  return b[at] != '_' || at + 1 == b.size() || b[at + 1] == 'x';
}

// plain_text_end a byte at a time.
std::size_t plain_text_end_bytewise(std::string_view b, std::size_t from, bool& ascii) {
  for (std::size_t q = from; q < b.size(); ++q) {
    switch (kByteRoles[static_cast<unsigned char>(b[q])]) {
      case kPlainByte: break;
      case kHighByte: ascii = false; break;
      case kTextEnd: return q;
      default:
        if (needs_general_path(b, q)) return npos;
    }
  }
  return npos;
}

#if defined(__SSE2__)
// plain_text_end sixteen bytes a step.
std::size_t plain_text_end_wide(std::string_view b, std::size_t from, bool& ascii) {
  const char* const data = b.data();
  std::size_t q = from;
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i under = _mm_set1_epi8('_');
  for (; q + 16 <= b.size(); q += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    auto marks = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, under)))));
    for (; marks != 0; marks &= marks - 1) {
      const int bit = std::countr_zero(marks);
      const std::size_t at = q + static_cast<std::size_t>(bit);
      if (data[at] == '<') {
        if ((high & ((1u << bit) - 1)) != 0) ascii = false;
        return at;
      }
      if (needs_general_path(b, at)) return npos;
    }
    if (high != 0) ascii = false;
  }
  return plain_text_end_bytewise(b, q, ascii);
}
#endif

// Where the plain text from `from` ends, at the next '<', or npos when a
// byte that needs the general path comes first (a reference, a carriage
// return, a "_x" escape) or the window ends; `ascii` is cleared when a byte
// of the text is 0x80 or above. A table of a million texts spends most of
// its scan here.
std::size_t plain_text_end(std::string_view b, std::size_t from, bool& ascii) {
#if defined(__SSE2__)
  return plain_text_end_wide(b, from, ascii);
#else
  return plain_text_end_bytewise(b, from, ascii);
#endif
}

// One construct at a time, so the same scan serves a whole part and a
// streamed window; a step that fails leaves the text as it found it.
class SharedStringScan {
 public:
  // `part_bytes`: the size of the whole part, which bounds what its root
  // may claim to hold.
  SharedStringScan(StringPool& pool, std::uint64_t part_bytes, bool keep_deferred)
      : pool_(pool),
        deferring_(pool.use() == StringPool::Use::MergedLater),
        keeping_(!deferring_ || keep_deferred),
        part_bytes_(part_bytes) {}

  // `offset` is the place of b[0] in the part.
  std::expected<std::size_t, GridParseError> step(std::string_view b, std::size_t q, std::uint64_t offset) {
    // What a step that failed on a short window declared is declared again.
    compat_.close(open_.depth() + 1);
    if (const std::size_t after = plain_items(b, q); after != q) return after;
    const std::size_t p = xml::find_byte(b, q, '<');
    if (!root_.open()) {
      std::size_t at = 0;
      if (const char* bad = root_.text(b, q, p == npos ? b.size() : p, at, offset)) return xml_failure(b, at, bad);
    }
    if (p == npos) return npos;
    const Markup kind = xml::classify_markup(b, p);
    if (kind != Markup::Tag) {
      const std::size_t end = xml::construct_end(b, p, kind);
      if (end != npos) {
        if (const char* bad = root_.construct(kind)) return xml_failure(b, p, bad);
        return end;
      }
      switch (kind) {
        case Markup::Comment: return xml_failure(b, p, "unterminated XML comment in sharedStrings");
        case Markup::ProcessingInstruction:
          return xml_failure(b, p, "unterminated XML processing instruction in sharedStrings");
        case Markup::Cdata: return xml_failure(b, p, "unterminated CDATA section in sharedStrings");
        default: return xml_failure(b, p, "unterminated declaration in sharedStrings");
      }
    }
    xml::TagToken tag;
    switch (xml::lex_tag(b, p, tag)) {
      case xml::TagFault::Malformed: return xml_failure(b, p, "malformed XML tag in sharedStrings");
      case xml::TagFault::Unterminated: return xml_failure(b, p, "unterminated XML tag in sharedStrings");
      case xml::TagFault::None: break;
    }
    const std::size_t next = tag.gt + 1;
    const std::string_view name = tag.name(b);
    auto checked = check_tag_text(b, p, tag, " in sharedStrings");
    if (!checked) return std::unexpected(checked.error());
    if (tag.is_end && root_.open() && !open_.pop(name)) {
      return xml_failure(b, p, open_.empty() ? fmt::format("unexpected end tag </{}> in sharedStrings", utf8_lossy(name))
                                             : fmt::format("end tag </{}> does not match <{}> in sharedStrings",
                                                           utf8_lossy(name), utf8_lossy(open_.top())));
    }
    if (const char* bad = tag.is_end ? root_.end_tag(name) : root_.start_tag(name, tag.self_closing)) {
      return xml_failure(b, p, bad);
    }
    if (tag.is_end) {
      compat_.close(open_.depth() + 1);
      const bool skipping = skip_depth_ != 0;
      if (open_.depth() < skip_depth_) skip_depth_ = 0;
      if (skipping) return next;
    } else {
      // Below an element markup compatibility skips nothing is read, but
      // it must still nest; an alternative is read through its fallback.
      const std::size_t depth = open_.depth() + 1;
      if (skip_depth_ != 0) {
        if (!tag.self_closing) open_.push(name);
        return next;
      }
      if (checked->declares) compat_.declare(b, tag.name_end, tag.gt, depth);
      if (const xml::CompatRole role = compat_.role(name, depth); role != xml::CompatRole::Read) {
        if (!tag.self_closing) {
          open_.push(name, role == xml::CompatRole::ReadThrough);
          if (role == xml::CompatRole::Skip) skip_depth_ = depth;
        }
        return next;
      }
    }
    const std::string_view local = xml::local_name(name);
    if (!tag.is_end && open_.depth() == 0 && local == "sst") size_for(b, tag);
    // A `t` inside `si` is read through its end tag below; every other
    // element stays open until its own end tag.
    const bool read_through = local == "t" && in_si_ && !tag.is_end && !tag.self_closing;
    if (!tag.is_end && !tag.self_closing && !read_through) open_.push(name);
    if (local == "si") {
      if (tag.is_end) {
        if (in_si_) {
          decode_escaped_characters(text_);
          add_text(text_);
        }
        in_si_ = false;
      } else if (tag.self_closing) {
        add_text({});
      } else {
        text_.clear();
        in_si_ = true;
      }
    } else if (local == "t" && in_si_ && !tag.is_end && !tag.self_closing) {
      const std::size_t kept = text_.size();
      auto resume = read_t_content(b, next, {}, true, "invalid UTF-8 in shared string text: ", text_);
      if (!resume) {
        text_.resize(kept);
        return std::unexpected(resume.error());
      }
      return *resume;
    }
    return next;
  }

  // At the end of the part, `b` ending where it ends.
  std::expected<void, GridParseError> finish(std::string_view b) const {
    if (in_si_) return xml_failure(b, b.size(), "unexpected EOF while reading <si>");
    if (const char* bad = root_.at_end()) return xml_failure(b, b.size(), bad);
    return {};
  }

  // Waits for the run being interned: it reads this scan's buffers. What it
  // threw is dropped only when the scan is being given up on.
  ~SharedStringScan() {
    try {
      interning_.wait();
    } catch (...) {
    }
  }
  SharedStringScan(const SharedStringScan&) = delete;
  SharedStringScan& operator=(const SharedStringScan&) = delete;

  std::vector<StringId> take() {
    hand_over();
    interning_.wait();
    pool_.expect(0);
    return std::move(table_);
  }

 private:
  // A table as writers lay it out is a run of `<si><t>text</t></si>` under
  // the root `sst`, most texts plain (no reference, escape, carriage return
  // or invalid UTF-8). Such items are taken here, past the general tag
  // path, with the result it would give; the first other construct, or one
  // cut by the window's end, is left to it. Returns where the run ends.
  std::size_t plain_items(std::string_view b, std::size_t q) {
    if (in_si_ || skip_depth_ != 0 || !root_.open() || open_.depth() != 1 || open_.top() != "sst") return q;
    if (compat_.role("si", 2) != xml::CompatRole::Read || compat_.role("t", 3) != xml::CompatRole::Read) return q;
    constexpr std::string_view kOpen = "<si><t>";
    constexpr std::string_view kClose = "</t></si>";
    while (true) {
      const std::size_t p = xml::find_byte(b, q, '<');
      if (p == npos || b.substr(p, kOpen.size()) != kOpen) return q;
      bool ascii = true;
      const std::size_t k = plain_text_end(b, p + kOpen.size(), ascii);
      if (k == npos || b.substr(k, kClose.size()) != kClose) return q;
      const std::string_view text = b.substr(p + kOpen.size(), k - p - kOpen.size());
      if (!ascii && !is_valid_utf8(text)) return q;
      add_text(text);
      q = k + kClose.size();
    }
  }

  // The root says how many items the table holds (uniqueCount, else count):
  // the table is sized for them once, when the part's bytes could hold that
  // many (each item takes at least "<si/>"); a larger claim is not believed.
  void size_for(std::string_view b, const xml::TagToken& tag) {
    std::optional<std::string_view> value = find_attribute(b, tag.name_end, tag.gt, "uniqueCount");
    if (!value) value = find_attribute(b, tag.name_end, tag.gt, "count");
    if (!value) return;
    std::uint64_t items = 0;
    const char* const end = value->data() + value->size();
    if (const auto parsed = std::from_chars(value->data(), end, items); parsed.ec != std::errc{} || parsed.ptr != end) {
      return;
    }
    // Only the root says so, before any item; a run is never interned into
    // the table or the pool while they are sized.
    interning_.wait();
    constexpr std::uint64_t kLeastItemBytes = std::string_view("<si/>").size();
    if (items <= part_bytes_ / kLeastItemBytes) table_.reserve(static_cast<std::size_t>(items));
    // Each distinct text but the empty one takes at least this much of the
    // part, which bounds what the pool's index is sized for.
    constexpr std::uint64_t kLeastTextBytes = std::string_view("<si><t>a</t></si>").size();
    if (!deferring_) pool_.expect(static_cast<std::size_t>(std::min(items, part_bytes_ / kLeastTextBytes)));
  }

  // Texts are interned a run at a time (see StringPool::intern_each), on
  // the thread pool while the scan reads the next run, and one run after
  // another in document order, so the ids are those of interning each as
  // it ends. A pool merged later defers them instead, runs and all.
  void add_text(std::string_view text) {
    if (keeping_) {
      // A run ends before the text that would take it past kRunBytes, and
      // its buffer doubles up to that and no further: two runs are held,
      // each at most that large but for a text larger on its own.
      std::string& bytes = reading_.bytes;
      if (!reading_.ends.empty() && bytes.size() + text.size() > kRunBytes) hand_over();
      if (bytes.size() + text.size() > bytes.capacity()) {
        bytes.reserve(std::max(bytes.size() + text.size(), std::min(2 * bytes.capacity(), kRunBytes)));
      }
      bytes.append(text);
    }
    reading_.ends.push_back(reading_.bytes.size());
    if (reading_.ends.size() == kRunTexts) hand_over();
  }

  void hand_over() {
    if (reading_.ends.empty()) return;
    // The run before is in, and neither the pool nor the table is in use.
    interning_.wait();
    const std::size_t first = table_.size();
    table_.resize(first + reading_.ends.size());
    const std::span<StringId> ids = std::span(table_).subspan(first);
    if (deferring_ && !keeping_) {
      std::iota(ids.begin(), ids.end(), pool_.defer(ids.size()));
      reading_.ends.clear();
      return;
    }
    if (deferring_) {
      // The pool keeps the run's buffers; the next run, most likely as
      // long, takes fresh ones of the same size at once.
      std::iota(ids.begin(), ids.end(), pool_.defer(TextRun{std::move(reading_.bytes), std::move(reading_.ends)}));
      reading_.bytes = {};
      reading_.ends = {};
      reading_.bytes.reserve(kRunBytes);
      return;
    }
    std::swap(reading_, interned_);
    reading_.bytes.clear();
    reading_.ends.clear();
    interning_.run([this, ids] {
      interned_.texts.resize(ids.size());
      std::size_t start = 0;
      for (std::size_t k = 0; k < ids.size(); ++k) {
        interned_.texts[k] = std::string_view(interned_.bytes).substr(start, interned_.ends[k] - start);
        start = interned_.ends[k];
      }
      pool_.intern_each(interned_.texts, ids);
    });
  }

  // Long enough that a run's tasks on the thread pool cost little beside
  // its texts, short enough that two runs' bytes add little to the peak.
  static constexpr std::size_t kRunTexts = 65536;
  static constexpr std::size_t kRunBytes = std::size_t{2} << 20;

  // A run of texts: their bytes one after another, and where each ends.
  struct Run {
    std::string bytes;
    std::vector<std::size_t> ends;
    std::vector<std::string_view> texts;
  };

  StringPool& pool_;
  bool deferring_;
  bool keeping_;  // the texts' bytes, to intern or to defer
  std::uint64_t part_bytes_;
  // Never resized while a run is interned into it.
  std::vector<StringId> table_;
  Run reading_;
  Run interned_;  // the run being interned
  tbb::task_group interning_;
  std::string text_;
  bool in_si_ = false;
  xml::RootTracker root_;
  xml::ElementStack open_;
  xml::MarkupCompatibility compat_;
  std::size_t skip_depth_ = 0;  // the depth in open_ of a skipped element, or 0
};

}  // namespace

std::expected<std::vector<StringId>, GridParseError> scan_shared_strings(std::string_view b,
                                                                         StringPool& pool) {
  SharedStringScan scan(pool, b.size(), true);
  std::size_t q = 0;
  while (true) {
    auto next = scan.step(b, q, 0);
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next == npos) break;
    q = *next;
  }
  if (auto done = scan.finish(b); !done) return std::unexpected(std::move(done.error()));
  return scan.take();
}

std::expected<std::vector<StringId>, PackageError> read_shared_strings(ZipContainer& container,
                                                                       StringPool& pool,
                                                                       OpenWorkbookProfile* profile,
                                                                       bool keep_deferred) {
  // Streamed like a worksheet: a sheet of a million unique texts has a
  // shared-string part of well over 100 MiB, and only a window of it is
  // held.
  const auto read_start = ProfileClock::now();
  auto stream = container.stream_package_part(kPart);
  if (!stream) {
    if (profile) add_saturating(profile->shared_strings_read_ms, elapsed_ms(read_start));
    if (stream.error().kind == ContainerError::Kind::FileNotFound) return std::vector<StringId>{};
    return std::unexpected(PackageError(std::move(stream.error())));
  }
  // Inflating runs a few pieces ahead in the thread pool, behind the scan:
  // a table's texts must all be interned before a worksheet's, so its read
  // is on every open's path.
  stream->start_read_ahead(kPieceBytes, kPiecesAhead);
  SharedStringScan scan(pool, stream->size(), keep_deferred);
  ProfileClock::duration reading{};
  auto scanned = scan_windowed(
      *stream, StreamScanOptions{.read_time = profile ? &reading : nullptr},
      [&](std::string_view window, std::size_t q, std::uint64_t offset) { return scan.step(window, q, offset); },
      [&](std::string_view window) { return scan.finish(window); });
  if (profile) {
    const auto read_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(reading).count());
    const std::uint64_t total_ms = elapsed_ms(read_start);
    add_saturating(profile->shared_strings_read_ms, read_ms);
    add_saturating(profile->shared_strings_parse_ms, total_ms > read_ms ? total_ms - read_ms : 0);
    add_saturating(profile->shared_strings_bytes, stream->size());
  }
  if (!scanned) {
    if (auto* read = std::get_if<ContainerError>(&scanned.error())) {
      return std::unexpected(PackageError(std::move(*read)));
    }
    return std::unexpected(
        grid_error_to_package_error(std::get<GridParseError>(scanned.error()), kPart));
  }
  return scan.take();
}

bool same_shared_strings(const ZipContainer& one, const ZipContainer& other) {
  auto stored = [](const ZipContainer& container) -> std::optional<StoredEntry> {
    auto name = container.package_entry_name(kPart);
    if (!name) return std::nullopt;
    return container.stored_entry(*name);
  };
  const std::optional<StoredEntry> first = stored(one);
  return first && first == stored(other);
}

}  // namespace gridlark
