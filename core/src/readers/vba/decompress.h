// Decompression of the compressed containers a VBA project stores its `dir`
// stream and its module sources in: a signature byte 0x01, then chunks of at
// most 4096 decompressed bytes, each either raw or a sequence of flag bytes
// with literal bytes and copy tokens that point back into the same chunk.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace gridlark {

struct VbaDecompressError {
  enum class Kind : std::uint8_t {
    BadSignature,       // the first byte is not 0x01 (or there is none)
    BadChunkSignature,  // a chunk header's signature bits are not 0b011
    BadRawChunk,        // a raw chunk whose header does not give 4096 bytes
    Truncated,          // a chunk or token runs past the end of the input
    BadCopyToken,       // a copy token before any byte of its chunk, or
                        // reaching back before the chunk's start
    ChunkOverflow,      // a chunk decompresses to more than 4096 bytes
    TooLarge,           // the output would exceed the caller's cap
  };
  Kind kind = Kind::BadSignature;
  std::uint64_t offset = 0;  // input offset of the offending chunk or token

  // E.g. "compressed data truncated at offset 4100".
  std::string message() const;
};

// The decompressed bytes of `compressed`, a whole compressed container
// (nothing may follow its last chunk, since chunk headers carry no count).
// Never produces more than `max_output` bytes: longer output fails with
// TooLarge. Work is linear in the input plus the output.
// Errors: every kind above, with the offset of the chunk or token at fault.
[[nodiscard]] std::expected<std::string, VbaDecompressError> decompress_vba_container(
    std::string_view compressed, std::uint64_t max_output);

}  // namespace gridlark
