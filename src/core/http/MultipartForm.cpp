#include "core/http/MultipartForm.h"

#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/FileWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace velmora {

namespace {

constexpr std::size_t copyChunkSize = 1 << 20;
constexpr std::string_view crlf = "\r\n";

void copyFile(int out, const std::filesystem::path& source) {
  FileContentsReader in(AT_FDCWD, source.c_str(), FileContentsReader::anySize);
  std::string buffer(copyChunkSize, '\0');
  while (const auto count = in.read(buffer.data(), buffer.size())) writeAll(out, {buffer.data(), count});
}

// Quotes, CR and LF inside a quoted name become percent escapes, in the way
// browsers write form-data names.
std::string escapeQuoted(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "%22";
      break;
    case '\r':
      out += "%0D";
      break;
    case '\n':
      out += "%0A";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string partHead(const MultipartForm::Field& field) {
  return "Content-Disposition: form-data; name=\"" + escapeQuoted(field.name) + "\"\r\n\r\n";
}

std::string partHead(const MultipartForm::File& file) {
  return "Content-Disposition: form-data; name=\"" + escapeQuoted(file.name) + "\"; filename=\"" +
         escapeQuoted(file.filename) + "\"\r\nContent-Type: " + file.contentType + "\r\n\r\n";
}

void writeContent(int out, const MultipartForm::Field& field) { writeAll(out, field.value); }
void writeContent(int out, const MultipartForm::File& file) { copyFile(out, file.path); }

} // namespace

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

void MultipartForm::write(const std::filesystem::path& path) const {
  const FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.isOpen()) throw FileSystemError("create", errno);
  write(out.get());
}

void MultipartForm::write(int fd) const {
  for (const auto& part : parts_) {
    writeAll(fd, "--" + boundary_ + std::string(crlf));
    std::visit(
        [&](const auto& content) {
          writeAll(fd, partHead(content));
          writeContent(fd, content);
        },
        part);
    writeAll(fd, crlf);
  }
  writeAll(fd, "--" + boundary_ + "--" + std::string(crlf));
}

} // namespace velmora
