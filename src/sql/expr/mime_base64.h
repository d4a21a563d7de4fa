// MIME Base64 (RFC 2045) decoding for MIMETOBIN: characters outside the alphabet, such as
// line breaks, are skipped.
#pragma once

#include <string>
#include <string_view>

namespace vz {

std::string DecodeMimeBase64(std::string_view text);

}  // namespace vz
