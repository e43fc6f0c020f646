/*
 * Compares the signature first, so the compound-file parser runs only on bytes that begin like
 * one; a failed open gives false.
 */
#include "core/src/readers/container/encrypted_package.h"

#include <expected>

#include "core/src/readers/vba/compound_file.h"

namespace gridlark {

bool is_encrypted_package(std::string_view bytes) {
  if (!bytes.starts_with(kCompoundFileSignature)) return false;
  const std::expected<CompoundStorage, CompoundFileError> root = CompoundStorage::open_root(bytes);
  return root && root->has_stream("EncryptedPackage");
}

}  // namespace gridlark
