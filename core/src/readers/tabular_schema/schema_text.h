// The text of a DataModelSchema part: the bytes as UTF-8 JSON, whatever the
// saving application wrote. Real packages store the part as UTF-16LE, often
// without a byte-order mark, so UTF-16 is recognised by its mark or by a zero
// byte in the first code unit (JSON text never holds a zero byte) and
// converted; UTF-8 is checked and loses a leading byte-order mark.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gridlark {

// Errors (the message text, without the reader's prefix):
//  - "DataModelSchema is not UTF-8: {decoder description}";
//  - "DataModelSchema is not UTF-16: odd length {n}" for a text that begins
//    with a UTF-16 byte-order mark and has an odd number of bytes;
//  - "DataModelSchema is not UTF-16: unpaired surrogate at byte {i}".
[[nodiscard]] std::expected<std::string, std::string> data_model_schema_text(std::string_view bytes);

}  // namespace gridlark
