#include "core/src/readers/vba/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace gridlark {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

// iconv's name for a Windows code-page number. Most are "CP" and the number;
// these are the ones iconv names otherwise.
std::string iconv_name(std::uint16_t code_page) {
  switch (code_page) {
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 65001: return "UTF-8";
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 50220: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    default: break;
  }
  if (code_page >= 28591 && code_page <= 28606) return fmt::format("ISO-8859-{}", code_page - 28590);
  return fmt::format("CP{}", code_page);
}

}  // namespace

CodePageDecoder::CodePageDecoder(std::uint16_t code_page) {
  iconv_t cd = iconv_open("UTF-8", iconv_name(code_page).c_str());
  if (cd != kNoConverter) iconv_ = cd;
  if (code_page == 1200 || code_page == 1201) unit_ = 2;
}

CodePageDecoder::~CodePageDecoder() {
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

std::string CodePageDecoder::decode(std::string_view bytes) {
  std::string out;
  if (!iconv_) {
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
      else out.append(kReplacement);
    }
    return out;
  }
  auto cd = static_cast<iconv_t>(iconv_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  // Sources are mostly ASCII, one byte each in UTF-8; the loop grows the
  // buffer when the text needs more. (Touching a 3x buffer up front costs
  // more page faults than the conversion itself.)
  out.resize(bytes.size() + bytes.size() / 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t used = 0;
  while (true) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t result = iconv(cd, in_left ? &in : nullptr, &in_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (result != static_cast<std::size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ (a byte the code page does not map) or EINVAL (a sequence cut
    // short at the end): one replacement for the code unit, then go on
    // after it.
    if (out.size() - used < kReplacement.size()) out.resize(out.size() * 2);
    out.replace(used, kReplacement.size(), kReplacement);
    used += kReplacement.size();
    const std::size_t skip = std::min(unit_, in_left);
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return out;
}

}  // namespace gridlark
