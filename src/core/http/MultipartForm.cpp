/*
 * Lays out a multipart/form-data body as a sequence of texts and file paths, and can write it to
 * disk. pieces() builds the sequence, and write() walks it, copying each file in its turn, so the
 * written file follows the same layout. The boundary is not searched for in the contents, so the
 * caller must choose one that does not occur there.
 */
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

// A read of 0 bytes ends the copy. Only the bytes just read are written, since a short read leaves
// older ones in the rest of the buffer.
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

// The blank line that ends the part's headers is included, so the content must follow directly.
std::string partHead(const MultipartForm::Field& field) {
  return "Content-Disposition: form-data; name=\"" + escapeQuoted(field.name) + "\"\r\n\r\n";
}

std::string partHead(const MultipartForm::File& file) {
  return "Content-Disposition: form-data; name=\"" + escapeQuoted(file.name) + "\"; filename=\"" +
         escapeQuoted(file.filename) + "\"\r\nContent-Type: " + file.contentType + "\r\n\r\n";
}

MultipartForm::Piece content(const MultipartForm::Field& field) { return field.value; }
MultipartForm::Piece content(const MultipartForm::File& file) { return file.path; }

// Text pieces next to each other become one.
void append(std::vector<MultipartForm::Piece>& pieces, MultipartForm::Piece piece) {
  auto* text = std::get_if<std::string>(&piece);
  auto* last = pieces.empty() ? nullptr : std::get_if<std::string>(&pieces.back());
  // A path is never merged. A field followed by a file therefore gives three pieces: the text up
  // to the end of the file's head, the path, and the closing text.
  if (text && last)
    *last += *text;
  else
    pieces.push_back(std::move(piece));
}

} // namespace

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::vector<MultipartForm::Piece> MultipartForm::pieces() const {
  std::vector<Piece> pieces;
  for (const auto& part : parts_) {
    std::visit(
        [&](const auto& kind) {
          append(pieces, "--" + boundary_ + std::string(crlf) + partHead(kind));
          append(pieces, content(kind));
        },
        part);
    // This line break belongs to the delimiter that follows, not to the content, so a file's bytes
    // need no newline of their own.
    append(pieces, std::string(crlf));
  }
  append(pieces, "--" + boundary_ + "--" + std::string(crlf));
  return pieces;
}

void MultipartForm::write(const std::filesystem::path& path) const {
  // The mode applies only when the file is created; an existing one is emptied and keeps its
  // permissions.
  const FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.isOpen()) throw FileSystemError("create", errno);
  for (const auto& piece : pieces()) {
    if (const auto* text = std::get_if<std::string>(&piece))
      writeAll(out.get(), *text);
    else
      copyFile(out.get(), std::get<std::filesystem::path>(piece));
  }
}

} // namespace velmora
