/*
 * Pumps the whole text through a Crypto++ Base64 decoder in one pass and returns the decoded bytes
 * as a string.
 */
#include "sql/expr/mime_base64.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace vz {

std::string DecodeMimeBase64(std::string_view text) {
  std::string bytes;
  CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(),
                                true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

}  // namespace vz
