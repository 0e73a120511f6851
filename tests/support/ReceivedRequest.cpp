/*
 * Copies a cpp-httplib request into a plain value that a test can keep after the handler returns,
 * and looks up headers and form fields in it.
 */
#include "support/ReceivedRequest.h"

#include "core/foundation/AsciiCase.h"

#include <httplib.h>

#include <algorithm>

namespace velmora::test {

ReceivedRequest ReceivedRequest::of(const httplib::Request& request, std::string body) {
  ReceivedRequest received{request.method, request.path, "", {}, std::move(body)};
  const auto question = request.target.find('?');
  if (question != std::string::npos) received.query = request.target.substr(question + 1);
  for (const auto& [name, value] : request.headers) received.headers.emplace_back(name, value);
  return received;
}

ReceivedRequest ReceivedRequest::of(const httplib::Request& request) { return of(request, request.body); }

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (asciiEqualIgnoringCase(key, name)) return value;
  return std::nullopt;
}

ReceivedRequest::Fields ReceivedRequest::formFields(const std::string& text) {
  Fields fields;
  std::size_t position = 0;
  while (position <= text.size()) {
    // At the last piece find gives npos, which min turns into the end of the text. "a=1&&b" yields
    // "a=1", an empty piece that is skipped, and "b" with an empty value.
    const auto end = std::min(text.find('&', position), text.size());
    const auto piece = text.substr(position, end - position);
    position = end + 1;
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    // Decoding after the split keeps an encoded "&" or "=" inside its name or value; `true` turns
    // "+" into a space.
    fields.emplace_back(
        httplib::detail::decode_url(piece.substr(0, equals), true),
        equals == std::string::npos ? "" : httplib::detail::decode_url(piece.substr(equals + 1), true));
  }
  return fields;
}

} // namespace velmora::test
