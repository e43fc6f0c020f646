// Read access to an OLE compound file held in memory, over libgsf's reader.
// A storage is opened by name from its parent and lists its children once;
// names match exactly first and then ignoring case, as the format compares
// them. Every libgsf object is released when its owner goes away.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gridlark {

struct CompoundFileError {
  enum class Kind : std::uint8_t {
    NotCompoundFile,  // the bytes are not a readable compound file
    NotFound,         // no child of that name
    WrongType,        // the child is a stream where a storage is wanted, or back
    ReadFailed,       // the stream's bytes could not be read
    TooLarge,         // the stream is larger than the caller allows
  };
  Kind kind = Kind::NotCompoundFile;
  std::string name;    // the child at fault (NotFound, WrongType, ReadFailed, TooLarge)
  std::string detail;  // NotCompoundFile: libgsf's text

  // E.g. "no stream or storage named 'dir'".
  std::string message() const;
};

class CompoundStorage {
 public:
  // The root storage of the compound file in `bytes`, which must outlive the
  // storage and everything opened from it.
  // Errors: NotCompoundFile.
  [[nodiscard]] static std::expected<CompoundStorage, CompoundFileError> open_root(
      std::string_view bytes);

  // The child storage `name`. Errors: NotFound, WrongType.
  [[nodiscard]] std::expected<CompoundStorage, CompoundFileError> storage(
      std::string_view name) const;

  // Whether a child named `name` (matched as above) is a stream.
  bool has_stream(std::string_view name) const;

  // The bytes of the child stream `name` from offset `from` to its end,
  // when they are at most `max_bytes`. Errors: NotFound, WrongType,
  // TooLarge, ReadFailed (an offset past the end included).
  [[nodiscard]] std::expected<std::string, CompoundFileError> read_stream(
      std::string_view name, std::uint64_t max_bytes, std::uint64_t from = 0) const;

  CompoundStorage(CompoundStorage&&) noexcept;
  CompoundStorage& operator=(CompoundStorage&&) noexcept;
  ~CompoundStorage();

 private:
  struct Handle;
  explicit CompoundStorage(std::unique_ptr<Handle> handle);
  // The child's index, or none.
  std::expected<int, CompoundFileError> find_child(std::string_view name) const;

  std::unique_ptr<Handle> handle_;
  std::unordered_map<std::string, int> exact_;   // child name -> index
  std::unordered_map<std::string, int> folded_;  // lower-cased child name -> first index
};

}  // namespace gridlark
