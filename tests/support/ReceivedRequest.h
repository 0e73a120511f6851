#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
}

namespace velmora::test {

// A request as a fake service on 127.0.0.1 received it.
struct ReceivedRequest {
  using Fields = std::vector<std::pair<std::string, std::string>>;

  std::string method;
  std::string path;
  // The raw query, without "?"; empty when there was none.
  std::string query;
  // In the order the server hands them over.
  Fields headers;
  // As received, multipart bodies included.
  std::string body;

  // What the server received, with `body` in place of the request's own
  // (a multipart body the server has already taken apart).
  static ReceivedRequest of(const httplib::Request& request, std::string body);
  static ReceivedRequest of(const httplib::Request& request);

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(const std::string& name) const;
  // The body as form fields, in order, percent-decoded.
  Fields form() const { return formFields(body); }
  // "a=1&b=2" as fields, in order, percent-decoded.
  static Fields formFields(const std::string& text);
};

} // namespace velmora::test
