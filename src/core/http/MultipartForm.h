#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// A multipart/form-data body. The boundary is the caller's and is written
// without any check.
class MultipartForm {
public:
  struct Field {
    std::string name;
    std::string value;
    bool operator==(const Field&) const = default;
  };
  struct File {
    std::string name;
    std::string filename;
    std::string contentType;
    std::filesystem::path path;
    bool operator==(const File&) const = default;
  };
  using Part = std::variant<Field, File>;

  MultipartForm(std::vector<Part> parts, std::string boundary)
      : boundary_(std::move(boundary)), parts_(std::move(parts)) {}

  const std::string& boundary() const { return boundary_; }
  const std::vector<Part>& parts() const { return parts_; }
  // "multipart/form-data; boundary=<boundary>"
  std::string contentType() const;

  // The body as it goes out, in order: the text around the files' bytes,
  // and the files, read only when the body is sent.
  using Piece = std::variant<std::string, std::filesystem::path>;
  std::vector<Piece> pieces() const;

  // Writes the whole body into a new empty file at `path`, copying file parts
  // in chunks so that no file is held in memory. A failure to create the file
  // throws FileSystemError "create"; other file failures throw
  // FileSystemError with their own call. What was written stays behind.
  void write(const std::filesystem::path& path) const;

  bool operator==(const MultipartForm&) const = default;

private:
  std::string boundary_;
  std::vector<Part> parts_;
};

} // namespace velmora
