/*
 * Checks how a multipart form turns fields and files into one body, byte for byte. The same form
 * can be written to a file or handed out as pieces, where text is finished and files stay paths.
 * The boundary is passed in, which makes the expected bytes fixed. Inputs and bodies live in a
 * temporary folder for each test, and failures are compared by the system call and error number
 * they carry. Tests that need file modes or FIFOs skip themselves on volumes without them.
 */
#include "core/http/MultipartForm.h"
#include "core/foundation/FileSystemError.h"
#include "support/FifoWriter.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(MultipartFormTest, WritesEachPartBetweenDelimiters) {
  TempDir dir;
  // The length is given because the data starts with a zero byte; without it the string would end
  // there and be empty. The bytes 0x00 and 0xFF show that the content is copied as binary.
  writeFile(dir / "audio.bin", std::string("\0\x01\xFFxyz", 6));
  const MultipartForm form({MultipartForm::Field{"model_id", "scribe_v1"},
                            MultipartForm::File{"file", "talk.ogg", "audio/ogg", dir / "audio.bin"}},
                           "B0und");
  form.write(dir / "body");
  EXPECT_EQ(readFile(dir / "body"), "--B0und\r\n"
                                    "Content-Disposition: form-data; name=\"model_id\"\r\n\r\n"
                                    "scribe_v1\r\n"
                                    "--B0und\r\n"
                                    "Content-Disposition: form-data; name=\"file\"; filename=\"talk.ogg\"\r\n"
                                    "Content-Type: audio/ogg\r\n\r\n" +
                                        std::string("\0\x01\xFFxyz", 6) +
                                        "\r\n"
                                        "--B0und--\r\n");
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B0und");
}

TEST(MultipartFormTest, EscapesQuotesAndLineBreaksInNamesOnly) {
  TempDir dir;
  writeFile(dir / "f", "");
  // In names and filenames a quote becomes %22, a line feed %0A and a carriage return %0D. The
  // field's value, the content type and the boundary carry the same characters and must come out
  // unchanged.
  const MultipartForm form(
      {MultipartForm::Field{"a\"b\n", "v\"\r\n"},
       MultipartForm::File{"n\r", "x\"y.txt", "text/plain; charset=\"utf-8\"", dir / "f"}},
      "b\"");
  form.write(dir / "body");
  // The value ends in its own line break and the part adds another, hence two in a row before the
  // next delimiter. The empty file likewise leaves just the line break that closes its part.
  EXPECT_EQ(readFile(dir / "body"),
            "--b\"\r\n"
            "Content-Disposition: form-data; name=\"a%22b%0A\"\r\n\r\n"
            "v\"\r\n\r\n"
            "--b\"\r\n"
            "Content-Disposition: form-data; name=\"n%0D\"; filename=\"x%22y.txt\"\r\n"
            "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n"
            "\r\n"
            "--b\"--\r\n");
}

TEST(MultipartFormTest, AnEmptyFormIsTheClosingDelimiterAndReplacesAnOldFile) {
  TempDir dir;
  writeFile(dir / "body", "an older and longer body");
  // The old file has 24 bytes and the new body 9, so a write that didn't truncate would leave a
  // visible tail.
  MultipartForm({}, "xyz").write(dir / "body");
  EXPECT_EQ(readFile(dir / "body"), "--xyz--\r\n");
}

TEST(MultipartFormTest, CopiesAFileOfSeveralChunksExactly) {
  TempDir dir;
  // 2,621,447 bytes: two and a half MiB plus 7, so the last read of any power-of-two chunk size is
  // a partial one.
  std::string large(5 * 1024 * 1024 / 2 + 7, '\0');
  // The pattern repeats every 251 bytes, which is no divisor of a power of two, so a chunk that is
  // lost, doubled or swapped shifts the bytes and fails the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) % 251);
  writeFile(dir / "large", large);
  MultipartForm({MultipartForm::File{"f", "large", "application/octet-stream", dir / "large"}}, "B")
      .write(dir / "body");
  const std::string body = readFile(dir / "body");
  const std::string head = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"large\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";
  EXPECT_EQ(body, head + large + "\r\n--B--\r\n");
}

TEST(MultipartFormTest, TheBodyFileIsPrivate) {
  TempDir dir;
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  MultipartForm({MultipartForm::Field{"a", "b"}}, "B").write(dir / "body");
  struct stat status {};
  ASSERT_EQ(::stat((dir / "body").c_str(), &status), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(MultipartFormTest, FailuresNameTheSystemCall) {
  TempDir dir;
  try {
    // The form has no parts, so creating the body is the step that fails.
    MultipartForm({}, "B").write(dir / "missing-folder" / "body");
    FAIL() << "wrote into a missing folder";
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error, FileSystemError("create", ENOENT));
  }
  // Building the form stands outside the try block: a missing file must surface in write, not
  // here. The field comes first so that some output exists when opening the file fails.
  const MultipartForm form(
      {MultipartForm::Field{"a", "b"}, MultipartForm::File{"f", "gone", "text/plain", dir / "gone"}}, "B");
  try {
    form.write(dir / "body");
    FAIL() << "copied a missing file";
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error, FileSystemError("open", ENOENT));
  }
  // What came before the failure stays for the caller to remove.
  EXPECT_TRUE(readFile(dir / "body").starts_with("--B\r\nContent-Disposition: form-data; name=\"a\""));
}

TEST(MultipartFormTest, AFileThatIsNoRegularFileFailsWithoutWaiting) {
  TempDir dir;
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto fifo = dir / "audio.ogg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so write has to refuse it
  // without such a wait.
  const MultipartForm form({MultipartForm::File{"file", "audio.ogg", "audio/ogg", fifo}}, "B");
  // Kept outside the lambda so it can be compared afterwards; if nothing is thrown it stays empty
  // and the comparison fails.
  std::optional<FileSystemError> error;
  EXPECT_TRUE(test::returnsWithoutAWriter(fifo, [&] {
    try {
      form.write(dir / "body");
    } catch (const FileSystemError& thrown) {
      error = thrown;
    }
  }));
  EXPECT_EQ(error, FileSystemError("open", EINVAL));
}

TEST(MultipartFormTest, ThePiecesAreTheTextAroundTheFilesThemselves) {
  const MultipartForm form({MultipartForm::File{"file", "a.ogg", "audio/ogg", "/archive/a/audio.ogg"},
                            MultipartForm::Field{"model_id", "scribe_v1"}, MultipartForm::Field{"x", "y"}},
                           "B");
  // Neighbouring text is merged: the line break after the file, both fields and the closing
  // delimiter form one string. One file among fields therefore gives three pieces: text, path,
  // text.
  const std::vector<MultipartForm::Piece> expected{
      std::string("--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.ogg\"\r\n"
                  "Content-Type: audio/ogg\r\n\r\n"),
      std::filesystem::path("/archive/a/audio.ogg"),
      std::string("\r\n--B\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v1\r\n"
                  "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\ny\r\n--B--\r\n"),
  };
  EXPECT_EQ(form.pieces(), expected);
}

} // namespace
} // namespace velmora
