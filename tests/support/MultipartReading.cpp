/*
 * Gathers request bodies that cpp-httplib delivers in chunks, whole or as form parts, and turns
 * parts back into bytes. The results of readParts and boundaryOf are what formBody takes.
 */
#include "support/MultipartReading.h"

#include <string_view>

namespace velmora::test {

std::string readBody(const httplib::ContentReader& read) {
  std::string body;
  read([&](const char* data, std::size_t length) {
    body.append(data, length);
    // Returning false would end the reading early.
    return true;
  });
  return body;
}

std::vector<ReceivedPart> readParts(const httplib::ContentReader& read) {
  std::vector<ReceivedPart> parts;
  read(
      [&](const httplib::MultipartFormData& part) {
        parts.push_back({part.name, part.filename, part.content_type, part.content});
        return true;
      },
      [&](const char* data, std::size_t length) {
        // The part's head is announced before its content, so back() is the part these bytes
        // belong to, however many chunks they come in.
        parts.back().content.append(data, length);
        return true;
      });
  return parts;
}

std::string boundaryOf(const httplib::Request& request) {
  constexpr std::string_view prefix = "multipart/form-data; boundary=";
  const auto type = request.get_header_value("Content-Type");
  return type.starts_with(prefix) ? type.substr(prefix.size()) : "";
}

std::string formBody(const std::vector<ReceivedPart>& parts, const std::string& boundary) {
  std::string body;
  for (const auto& part : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty())
      body += "; filename=\"" + part.filename + "\"\r\nContent-Type: " + part.contentType;
    body += "\r\n\r\n" + part.content + "\r\n";
  }
  // No parts give an empty body, without even the closing boundary line.
  return parts.empty() ? body : body + "--" + boundary + "--\r\n";
}

} // namespace velmora::test
