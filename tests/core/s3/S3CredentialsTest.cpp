/*
 * Pins how the two parts of a key pair are trimmed, checked and kept out of printed text. The
 * static parse is tried on single parts, then the constructor on pairs, and a finished object is
 * printed last. A refusal is a thrown ParseError, so the first two tests read its kind in a catch
 * block.
 */
#include "core/s3/S3Credentials.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace velmora {
namespace {

using Kind = S3Credentials::ParseError::Kind;

TEST(S3CredentialsTest, EachPartIsTrimmedPrintableAscii) {
  struct Case {
    std::string text;
    std::optional<std::string> accepted;
    std::optional<Kind> refusal;
  };
  // Whitespace goes at the ends but is refused inside. Length shares a kind with bad characters:
  // 512 bytes pass, 513 give unexpectedCharacters.
  const Case cases[] = {
      {"  AKIDEXAMPLE  ", "AKIDEXAMPLE", std::nullopt},
      {"AKIDEXAMPLE\n", "AKIDEXAMPLE", std::nullopt},
      {std::string(512, 'k'), std::string(512, 'k'), std::nullopt},
      {" \t\n", std::nullopt, Kind::empty},
      {"", std::nullopt, Kind::empty},
      {"AKID EXAMPLE", std::nullopt, Kind::unexpectedCharacters},
      {"AKID\tEXAMPLE", std::nullopt, Kind::unexpectedCharacters},
      {"AKID\u00c9XAMPLE", std::nullopt, Kind::unexpectedCharacters},
      {std::string(513, 'k'), std::nullopt, Kind::unexpectedCharacters},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(S3Credentials::parse(c.text), c.accepted);
      EXPECT_FALSE(c.refusal);
    } catch (const S3Credentials::ParseError& error) {
      EXPECT_EQ(error.kind(), c.refusal);
    }
  }
  EXPECT_EQ(S3Credentials::ParseError(Kind::empty).description(), "the access key is empty");
  EXPECT_EQ(S3Credentials::ParseError(Kind::unexpectedCharacters).description(),
            "the access key contains unexpected characters");
}

TEST(S3CredentialsTest, TheAccessKeyIDIsCheckedFirst) {
  try {
    // Both parts are bad in different ways, blank and with an inner space, so the kind tells which
    // was checked first.
    S3Credentials("  ", "bad secret");
    FAIL() << "accepted";
  } catch (const S3Credentials::ParseError& error) {
    EXPECT_EQ(error.kind(), Kind::empty);
  }
  const S3Credentials credentials(" id ", "\tsecret\n");
  EXPECT_EQ(credentials.accessKeyID(), "id");
  EXPECT_EQ(credentials.secretAccessKey(), "secret");
}

TEST(S3CredentialsTest, NoPrintedFormShowsEitherPart) {
  const S3Credentials credentials("AKIDVISIBLE", "SECRETVISIBLE");
  EXPECT_EQ(S3Credentials::description(), "S3Credentials(<redacted>)");
  // This is the text a failed gtest assertion would show.
  EXPECT_EQ(::testing::PrintToString(credentials), "S3Credentials(<redacted>)");
}

} // namespace
} // namespace velmora
