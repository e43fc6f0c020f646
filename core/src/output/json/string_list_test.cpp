#include "core/src/output/json/string_list.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/src/output/json/json_write.h"

namespace gridlark {
namespace {

constexpr JsonListLeads kPrettyLeads{.first = "\n    ", .rest = ",\n    "};

constexpr std::string_view kBefore = "\"strings\": [";
constexpr std::string_view kAfter = "]}\n";

// One text after another, as the list was written before it was split.
std::string one_by_one(const std::vector<std::string>& texts, JsonListLeads leads) {
  std::string out(kBefore);
  for (std::size_t at = 0; at < texts.size(); ++at) {
    out.append(at == 0 ? leads.first : leads.rest);
    write_json_string(out, texts[at]);
  }
  out.append(kAfter);
  return out;
}

// Plain texts, texts that need escapes (a quote, a backslash, control
// bytes, DEL and UTF-8 left alone), and empty ones, in a fixed mix.
std::vector<std::string> mixed_texts(std::size_t count) {
  static const std::string kKinds[] = {"plain text ",
                                       "say \"hi\" ",
                                       "C:\\dir\\",
                                       "line\nfeed\t",
                                       std::string("nul\0x\x1f\x7f", 7),
                                       "caf\xc3\xa9 ",
                                       ""};
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < count; ++at) {
    const std::string& kind = kKinds[at % std::size(kKinds)];
    texts.push_back(kind.empty() ? kind : kind + std::to_string(at));
  }
  return texts;
}

// Records every piece it takes; fails the piece that would take the total
// past `fail_after` bytes, and counts calls after that.
class RecordingWriter final : public ByteWriter {
 public:
  explicit RecordingWriter(std::size_t fail_after = SIZE_MAX) : fail_after_(fail_after) {}
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    if (failed_) {
      ++calls_after_failure_;
      return std::unexpected(OutputError{28});
    }
    if (text_.size() + bytes.size() > fail_after_) {
      failed_ = true;
      return std::unexpected(OutputError{28});
    }
    largest_piece_ = std::max(largest_piece_, bytes.size());
    text_.append(bytes);
    return {};
  }
  std::expected<void, OutputError> flush() override { return {}; }

  const std::string& text() const { return text_; }
  std::size_t largest_piece() const { return largest_piece_; }
  int calls_after_failure() const { return calls_after_failure_; }

 private:
  std::size_t fail_after_;
  std::string text_;
  std::size_t largest_piece_ = 0;
  bool failed_ = false;
  int calls_after_failure_ = 0;
};

std::string written(const std::vector<std::string>& texts, JsonListLeads leads) {
  RecordingWriter out;
  EXPECT_TRUE(write_json_string_list(out, texts, leads, kBefore, kAfter).has_value());
  return out.text();
}

TEST(JsonStringList, EqualsTheTextsOneByOneAroundThePieceSize) {
  constexpr std::size_t kPiece = kStringListPieceTexts;
  const std::size_t counts[] = {0,          1,          kPiece - 1,     kPiece,
                                kPiece + 1, 2 * kPiece, 2 * kPiece + 1, 40 * kPiece + 7};
  for (const std::size_t count : counts) {
    SCOPED_TRACE(count);
    const std::vector<std::string> texts = mixed_texts(count);
    for (const JsonListLeads leads : {JsonListLeads{.first = "", .rest = ","}, kPrettyLeads}) {
      const std::string expected = one_by_one(texts, leads);
      EXPECT_EQ(written(texts, leads), expected);
      tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
      EXPECT_EQ(written(texts, leads), expected);
    }
  }
}

// Texts longer than a piece's byte bound, alone and among short ones, and
// pieces whose short texts pass the bound part way: the same bytes, and no
// piece handed over much beyond the bound, whatever the table's size.
TEST(JsonStringList, LongTextsKeepOrderAndBoundThePieces) {
  std::vector<std::string> texts = mixed_texts(3 * kStringListPieceTexts);
  const std::string long_text(kStringListPieceBytes + 1000, 'x');
  const std::string long_escapes(kStringListPieceBytes / 2, '"');  // twice as long escaped
  for (std::size_t at = 0; at < texts.size(); at += 3) texts[at] += std::string(300, 'y');
  texts.insert(texts.begin() + 5, long_text);
  texts.insert(texts.begin() + kStringListPieceTexts, long_escapes);
  texts.insert(texts.begin() + kStringListPieceTexts + 1, long_text);
  texts.push_back(long_escapes);
  for (std::size_t count : {texts.size(), kStringListPieceTexts / 2}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> table(texts.begin(),
                                         texts.begin() + static_cast<std::ptrdiff_t>(count));
    RecordingWriter out;
    ASSERT_TRUE(write_json_string_list(out, table, kPrettyLeads, kBefore, kAfter).has_value());
    EXPECT_EQ(out.text(), one_by_one(table, kPrettyLeads));
    // A piece stops at the first text that reaches the bound: at most the
    // bound and the longest text, escaped.
    EXPECT_LE(out.largest_piece(), kStringListPieceBytes + long_text.size() + 16);
  }
}

TEST(JsonStringList, WriterErrorStopsTheList) {
  const std::vector<std::string> texts = mixed_texts(20 * kStringListPieceTexts);
  const std::string expected = one_by_one(texts, kPrettyLeads);
  for (const std::size_t fail_after :
       {std::size_t{0}, std::size_t{100}, expected.size() / 2, expected.size() - 1}) {
    SCOPED_TRACE(fail_after);
    RecordingWriter out(fail_after);
    const std::expected<void, OutputError> result =
        write_json_string_list(out, texts, kPrettyLeads, kBefore, kAfter);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().os_error, 28);
    EXPECT_EQ(out.calls_after_failure(), 0);
    EXPECT_EQ(out.text(), expected.substr(0, out.text().size()));
  }
}

}  // namespace
}  // namespace gridlark
