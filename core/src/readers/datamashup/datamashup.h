// Decodes a framed DataMashup stream into the `DataMashup` record the
// workbook holds (its types are in datamashup_records.h, on the model's floor,
// so that holding one needs none of these parsers).
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "core/src/model/mashup_records/datamashup_records.h"
#include "core/src/readers/datamashup/bindings.h"
#include "core/src/readers/datamashup/datamashup_error.h"
#include "core/src/readers/datamashup/datamashup_package.h"
#include "core/src/readers/datamashup/framing.h"
#include "core/src/readers/datamashup/metadata.h"

namespace gridlark {

// Decodes the four sections of a framed stream: the package parts under the
// default container limits, the permissions, the binding check (through
// `decryptor`, borrowed for the call) and the metadata. When the bindings are
// Invalid or Unverifiable the permissions are the defaults, as in Excel.
// Errors: those of parse_package_parts, then those of parse_metadata, passed
// on unchanged; the permissions and the binding check never fail.
//
// Example:
//   NoDataProtectionDecryptor decryptor;
//   auto mashup = build_data_mashup(*raw, decryptor);
[[nodiscard]] std::expected<DataMashup, DataMashupError> build_data_mashup(
    const RawDataMashup& raw, const BindingDecryptor& decryptor);

}  // namespace gridlark
