#pragma once

#include "core/http/FormField.h"
#include "core/http/MultipartForm.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// What a request carries: bytes in memory, a form, a file (or a range of
// one) streamed from disk, a multipart form (streamed from its parts, its
// files read in place) or nothing.
class HTTPBody {
public:
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Data {
    std::string bytes;
    std::optional<std::string> contentType;
    bool operator==(const Data&) const = default;
  };
  struct Form {
    std::vector<FormField> fields;
    bool operator==(const Form&) const = default;
  };
  struct File {
    std::filesystem::path path;
    std::optional<std::string> contentType = std::nullopt;
    // The bytes from `offset` on, `length` of them; the rest of the file
    // when there is no length.
    std::int64_t offset = 0;
    std::optional<std::int64_t> length = std::nullopt;
    // The lower-case hex SHA-256 the bytes must have. They are hashed as
    // they are read for sending, and a body that turns out otherwise (the
    // file changed since it was hashed) fails with BodyChangedError before
    // its last byte goes out, so the server never gets it whole.
    std::optional<std::string> sha256 = std::nullopt;
    bool operator==(const File&) const = default;
  };
  struct Multipart {
    MultipartForm form;
    bool operator==(const Multipart&) const = default;
  };
  using Kind = std::variant<None, Data, Form, File, Multipart>;

  HTTPBody() = default;
  static HTTPBody none() { return HTTPBody(None{}); }
  static HTTPBody data(std::string bytes, std::optional<std::string> contentType = std::nullopt) {
    return HTTPBody(Data{std::move(bytes), std::move(contentType)});
  }
  static HTTPBody form(std::vector<FormField> fields) { return HTTPBody(Form{std::move(fields)}); }
  static HTTPBody file(std::filesystem::path path, std::optional<std::string> contentType = std::nullopt) {
    return HTTPBody(File{std::move(path), std::move(contentType)});
  }
  static HTTPBody file(File file) { return HTTPBody(std::move(file)); }
  static HTTPBody multipart(MultipartForm form) { return HTTPBody(Multipart{std::move(form)}); }

  const Kind& kind() const { return kind_; }

  bool operator==(const HTTPBody&) const = default;

private:
  explicit HTTPBody(Kind kind) : kind_(std::move(kind)) {}
  Kind kind_;
};

} // namespace velmora
