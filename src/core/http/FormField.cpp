/*
 * Writes name/value pairs as form text; urlEncoded places the separators itself and sends names
 * and values through appendEncoded, so a '&' or '=' inside them comes out escaped.
 */
#include "core/http/FormField.h"

namespace velmora {

namespace {

bool isUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

void appendEncoded(std::string& out, const std::string& text) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Bytes from 0x80 up must not turn negative, or the shift below would leave the digit table:
    // 0xC3 becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte)) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hexDigits[byte >> 4];
      out += hexDigits[byte & 0x0F];
    }
  }
}

} // namespace

std::string FormField::urlEncoded(const std::vector<FormField>& fields) {
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += '&';
    appendEncoded(out, field.name);
    out += '=';
    appendEncoded(out, field.value);
  }
  return out;
}

} // namespace velmora
