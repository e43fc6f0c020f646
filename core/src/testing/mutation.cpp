#include "core/src/testing/mutation.h"

#include <algorithm>
#include <array>

namespace gridlark::testing {
namespace {

// Bytes that change how markup, references and UTF-8 are read.
constexpr std::string_view kSignificantBytes("<>&\"'/=;#x\0\xff\xc0\x80\xed ", 16);

// Numbers that sit on or past the edges readers check: 32- and 64-bit
// limits, the sheet's row and column limits, doubles that overflow, and a
// decimal far longer than any integer type.
constexpr std::array<std::string_view, 20> kHugeNumbers = {
    "4294967295", "4294967296", "18446744073709551615", "18446744073709551616",
    "9223372036854775808", "-9223372036854775809", "-1", "-2147483648", "2147483648",
    "1048577", "16385", "0", "1e308", "1e309", "-1e309", "1.7976931348623157e308",
    "4.9e-324", "NaN",
    "99999999999999999999999999999999999999999999999999999999999999999999999999999999",
    "00000000000000000000000000000000000000000000000000000000000000000000000000000001"};

constexpr std::array<std::uint32_t, 9> kBinaryNumbers = {
    0, 1, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

// Stray markup and references, with the constructs the lexer refuses on
// purpose (a DTD, an entity declaration) and broken UTF-8.
constexpr std::array<std::string_view, 22> kTokens = {
    "&#x110000;", "&#0;", "&#99999999999999999999;", "&#xD800;", "&amp", "&bogus;", "&",
    "<![CDATA[", "]]>", "<!DOCTYPE x [<!ENTITY a \"aaaaaaaa\">]>", "<?xml version=\"1.0\"?>",
    "\xEF\xBB\xBF", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\"", "<", "</", "/>",
    "<!--", " a=\"1\" a=\"2\"", "xmlns:=\"\""};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return c != ' ' && c != '/' && c != '>' && c != '\t' && c != '\r' && c != '\n' && c != '<' &&
         c != '=';
}

}  // namespace

std::string_view mutation_name(Mutation kind) {
  switch (kind) {
    case Mutation::FlipBytes: return "flip_bytes";
    case Mutation::Truncate: return "truncate";
    case Mutation::DuplicateChunk: return "duplicate_chunk";
    case Mutation::DeleteChunk: return "delete_chunk";
    case Mutation::HugeNumber: return "huge_number";
    case Mutation::BinaryNumber: return "binary_number";
    case Mutation::DeepNesting: return "deep_nesting";
    case Mutation::InsertToken: return "insert_token";
  }
  return "unknown";
}

std::uint64_t Mutator::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::size_t Mutator::below(std::size_t bound) {
  return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound);
}

std::string Mutator::mutate(std::string_view input) {
  return mutate(input, kAllMutations[below(std::size(kAllMutations))]);
}

std::string Mutator::mutate(std::string_view input, Mutation kind) {
  last_ = kind;
  std::string out(input);
  // Chunks are mostly short, sometimes up to a quarter of the input.
  auto chunk_length = [&] {
    const std::size_t cap = below(4) == 0 ? out.size() / 4 + 1 : 64;
    return 1 + below(cap);
  };
  switch (kind) {
    case Mutation::FlipBytes: {
      if (out.empty()) {
        out.push_back(kSignificantBytes[below(kSignificantBytes.size())]);
        return out;
      }
      const std::size_t flips = 1 + below(8);
      for (std::size_t flip = 0; flip < flips; ++flip) {
        char& byte = out[below(out.size())];
        byte = below(2) == 0 ? static_cast<char>(next())
                             : kSignificantBytes[below(kSignificantBytes.size())];
      }
      return out;
    }
    case Mutation::Truncate:
      out.resize(below(out.size() + 1));
      return out;
    case Mutation::DuplicateChunk: {
      if (out.empty()) return mutate(input, Mutation::FlipBytes);
      const std::size_t begin = below(out.size());
      const std::string chunk = out.substr(begin, chunk_length());
      out.insert(below(out.size() + 1), chunk);
      return out;
    }
    case Mutation::DeleteChunk: {
      if (out.empty()) return mutate(input, Mutation::FlipBytes);
      out.erase(below(out.size()), chunk_length());
      return out;
    }
    case Mutation::HugeNumber: {
      // The first digit at or after a random place, wrapping round once.
      const std::size_t start = below(out.size() + 1);
      std::size_t at = out.size();
      for (std::size_t step = 0; step < out.size(); ++step) {
        const std::size_t pos = (start + step) % out.size();
        if (is_digit(out[pos])) {
          at = pos;
          break;
        }
      }
      if (at == out.size()) return mutate(input, Mutation::FlipBytes);
      std::size_t begin = at;
      while (begin > 0 && (is_digit(out[begin - 1]) || out[begin - 1] == '-' ||
                           out[begin - 1] == '.')) {
        --begin;
      }
      std::size_t end = at;
      while (end < out.size() && (is_digit(out[end]) || out[end] == '.' || out[end] == 'E' ||
                                  out[end] == 'e')) {
        ++end;
      }
      out.replace(begin, end - begin, kHugeNumbers[below(kHugeNumbers.size())]);
      return out;
    }
    case Mutation::BinaryNumber: {
      if (out.size() < 4) return mutate(input, Mutation::FlipBytes);
      std::size_t at = below(out.size() - 3);
      // Half the time aim at a ZIP record: a field just after a "PK" signature.
      if (below(2) == 0) {
        const std::size_t sig = out.find("PK", below(out.size()));
        const std::size_t first = sig == std::string::npos ? out.find("PK") : sig;
        if (first != std::string::npos && first + 4 < out.size() - 3) {
          at = std::min(first + 4 + below(42), out.size() - 4);
        }
      }
      std::uint32_t value = kBinaryNumbers[below(kBinaryNumbers.size())];
      if (below(4) == 0) value = static_cast<std::uint32_t>(next());
      const int width = below(2) == 0 ? 2 : 4;
      for (int byte = 0; byte < width; ++byte) {
        out[at + static_cast<std::size_t>(byte)] = static_cast<char>(value >> (8 * byte));
      }
      return out;
    }
    case Mutation::DeepNesting: {
      // Repeat the start tag that ends at a random ">", so the nesting is of
      // an element the reader knows there (rows in sheetData, runs in a
      // string); half the time the copies are closed again, keeping the
      // document well-formed.
      const std::size_t gt = out.find('>', below(out.size() + 1));
      const std::size_t insert_at = gt == std::string::npos ? out.size() : gt + 1;
      std::string name = "x";
      if (gt != std::string::npos) {
        const std::size_t lt = out.rfind('<', gt);
        if (lt != std::string::npos && lt + 1 < gt && out[lt + 1] != '/' && out[lt + 1] != '?' &&
            out[lt + 1] != '!' && out[gt - 1] != '/') {
          std::size_t name_end = lt + 1;
          while (name_end < gt && is_name_char(out[name_end])) ++name_end;
          if (name_end > lt + 1) name = out.substr(lt + 1, name_end - lt - 1);
        }
      }
      constexpr std::size_t kDepths[] = {300, 5000, 100000};
      const std::size_t depth = kDepths[below(std::size(kDepths))];
      std::string nest;
      nest.reserve(depth * (2 * name.size() + 5));
      for (std::size_t level = 0; level < depth; ++level) nest += "<" + name + ">";
      if (below(2) == 0) {
        for (std::size_t level = 0; level < depth; ++level) nest += "</" + name + ">";
      }
      out.insert(insert_at, nest);
      return out;
    }
    case Mutation::InsertToken:
      out.insert(below(out.size() + 1), kTokens[below(kTokens.size())]);
      return out;
  }
  return out;
}

}  // namespace gridlark::testing
