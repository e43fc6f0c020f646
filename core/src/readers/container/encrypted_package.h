// Telling an encrypted Office package from any other file that is not a ZIP
// archive. A workbook or Power BI package saved with a password or a
// sensitivity label is an OLE compound file whose root storage holds the
// encrypted archive as an "EncryptedPackage" stream (beside the
// "EncryptionInfo" that says how to decrypt it).
#pragma once

#include <string_view>

namespace gridlark {

inline constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// True when `bytes` begin with the compound-file signature and the file's
// root storage lists a stream named "EncryptedPackage"; false for anything
// else, a compound file that cannot be read included.
bool is_encrypted_package(std::string_view bytes);

}  // namespace gridlark
