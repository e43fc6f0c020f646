// Every formula of the real workbooks in the shared corpus either parses or
// fails with a FormulaParseError, and every parsed tree survives the walks the
// engine runs on it. The formulas are pulled from the worksheet XML with a
// small extraction here, as the test cannot lean on the workbook reader.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/formula/formula/formula_canonical.h"
#include "core/src/formula/formula/formula_parser.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

// Worksheet parts larger than this are skipped rather than read.
constexpr zip_uint64_t kMaxEntryBytes = 64ull << 20;

// Reads one archive entry whole, or nothing when it is too large or broken.
// At most the declared size (under the cap) is read.
std::optional<std::string> read_entry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return std::nullopt;
  }
  if (st.size > kMaxEntryBytes) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  std::size_t filled = 0;
  bool ok = true;
  while (filled < bytes.size()) {
    const zip_int64_t got = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) {
      ok = false;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  zip_fclose(file);
  if (!ok) return std::nullopt;
  return bytes;
}

std::string decode_entities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    bool decoded = false;
    if (text[pos] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(pos, entity.size()) == entity) {
          out += c;
          pos += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += text[pos++];
  }
  return out;
}

// The texts of the non-empty elements whose local name is "f".
std::vector<std::string> formula_texts(std::string_view xml) {
  std::vector<std::string> out;
  for (std::size_t lt = xml.find('<'); lt != std::string_view::npos; lt = xml.find('<', lt + 1)) {
    std::size_t name_end = lt + 1;
    while (name_end < xml.size() && xml[name_end] != '>' && xml[name_end] != '/' &&
           xml[name_end] != ' ' && xml[name_end] != '\t' && xml[name_end] != '\r' &&
           xml[name_end] != '\n') {
      ++name_end;
    }
    const std::string_view qname = xml.substr(lt + 1, name_end - lt - 1);
    const std::size_t colon = qname.find(':');
    if ((colon == std::string_view::npos ? qname : qname.substr(colon + 1)) != "f") continue;
    const std::size_t gt = xml.find('>', name_end);
    if (gt == std::string_view::npos) break;
    if (xml[gt - 1] == '/') continue;  // self-closing: a shared formula's follower
    const std::string close = "</" + std::string(qname) + ">";
    const std::size_t end = xml.find(close, gt + 1);
    if (end == std::string_view::npos) break;
    out.push_back(decode_entities(xml.substr(gt + 1, end - gt - 1)));
    lt = end;
  }
  return out;
}

struct Tally {
  std::size_t workbooks = 0;
  std::size_t formulas = 0;
  std::size_t parsed = 0;
  // failures by message and the text at the failure position
  std::map<std::string, std::size_t> by_construct;
  std::map<std::string, std::string> example;
};

void check_formula(const std::string& text, Tally& tally) {
  ++tally.formulas;
  auto parsed = parse_formula_text(text);
  if (!parsed) {
    // The failure position counts from after the trimmed "=": find the
    // same spot again to show what stood there.
    std::string_view body(text);
    while (!body.empty() && (body.front() == ' ' || body.front() == '\n')) body.remove_prefix(1);
    if (!body.empty() && body.front() == '=') body.remove_prefix(1);
    const std::size_t at = std::min(parsed.error().position, body.size());
    const std::string key =
        std::string(parsed.error().message()) + " at \"" + std::string(body.substr(at, 6)) + "\"";
    if (tally.by_construct[key]++ == 0) tally.example[key] = text.substr(0, 120);
    return;
  }
  ++tally.parsed;
  const Expr copy = clone_expr(*parsed);
  EXPECT_TRUE(expr_eq(copy, *parsed)) << text;
  Expr canonical = clone_expr(*parsed);
  canonicalize_formula(canonical);
  Expr twice = clone_expr(canonical);
  canonicalize_formula(twice);
  EXPECT_EQ(expr_debug_text(twice), expr_debug_text(canonical)) << text;
  EXPECT_TRUE(formulas_equal_after_shift(*parsed, shift_formula(*parsed, 1, 1), 1, 1) ||
              expr_debug_text(*parsed).find("4294967295") != std::string::npos)
      << text;
}

void scan_workbook(const fs::path& path, Tally& tally) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return;  // not a ZIP: nothing to read
  ++tally.workbooks;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < entries; ++index) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(index), 0);
    if (name == nullptr) continue;
    const std::string_view entry(name);
    if (!entry.starts_with("xl/worksheets/") || !entry.ends_with(".xml")) continue;
    if (entry.find('/', 14) != std::string_view::npos) continue;  // _rels and the like
    const auto xml = read_entry(archive, static_cast<zip_uint64_t>(index));
    if (!xml) continue;
    for (const std::string& text : formula_texts(*xml)) check_formula(text, tally);
  }
  zip_discard(archive);
}

TEST(FormulaCorpus, EveryFormulaParsesOrFailsCleanly) {
  const fs::path corpus = testing::corpus_dir();
  std::vector<fs::path> files;
  for (const char* folder : {"poi", "calamine"}) {
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(corpus / folder, ec)) {
      const std::string ext = item.path().extension().string();
      if (item.is_regular_file() &&
          (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm")) {
        files.push_back(item.path());
      }
    }
  }
  if (files.empty()) GTEST_SKIP() << "no corpus workbooks under " << corpus;
  std::sort(files.begin(), files.end());
  Tally tally;
  for (const fs::path& file : files) scan_workbook(file, tally);

  std::vector<std::pair<std::size_t, std::string>> ranked;
  for (const auto& [key, count] : tally.by_construct) ranked.emplace_back(count, key);
  std::sort(ranked.rbegin(), ranked.rend());
  std::cout << "formulas: " << tally.formulas << " in " << tally.workbooks
            << " workbooks, parsed: " << tally.parsed << " ("
            << (tally.formulas ? 100.0 * static_cast<double>(tally.parsed) /
                                     static_cast<double>(tally.formulas)
                               : 100.0)
            << "%)\n";
  for (std::size_t idx = 0; idx < std::min<std::size_t>(ranked.size(), 25); ++idx) {
    std::cout << "  " << ranked[idx].first << "  " << ranked[idx].second << "  e.g. "
              << tally.example[ranked[idx].second] << "\n";
  }
}

}  // namespace
}  // namespace gridlark
