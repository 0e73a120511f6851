/*
 * Runs PlaudClient's audio download against a fake service and checks the stored file, the
 * reported digests and the exact failure text, then calls PlaudClient::verify and AudioFormat
 * directly, without a request. Most download tests queue an answer with setAudio or script, call
 * the client, and then count the entries in the folder, where a leftover partial file would show.
 * The fake service, the folder and the destination belong to the fixture, which gtest builds anew
 * for each test.
 */
#include "core/plaud/AudioFormat.h"
#include "core/plaud/PlaudClient.h"
#include "core/plaud/PlaudError.h"

#include "PlaudTestSupport.h"
#include "support/FakePlaudService.h"
#include "support/Gzip.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace velmora {
namespace {

using test::FakePlaudService;

const std::string audioBytes = "OggS fake opus audio, not played by anyone";

// EVP_Digest stores the digest's real size in length, and just that many bytes are printed, two
// hex digits each: MD5's 16 bytes give 32 characters, SHA-256's 32 bytes give 64.
std::string hexDigest(const EVP_MD* algorithm, const std::string& bytes, bool upper = false) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr);
  std::string text;
  for (unsigned int index = 0; index < length; ++index)
    text += upper ? fmt::format("{:02X}", digest[index]) : fmt::format("{:02x}", digest[index]);
  return text;
}

class AudioDownloadTest : public ::testing::Test {
protected:
  FakePlaudService service;
  test::TempDir dir;
  std::shared_ptr<Transport> transport = test::realTransport();
  // Initialised from dir, so it must stay declared after it. Nothing creates the rec-1 folder
  // here; the download has to make it.
  std::filesystem::path destination = dir / "rec-1" / "audio.tmp";

  // Each call builds a new client on the one shared transport. allowAny is the default because the
  // strict policy takes only https links on amazonaws.com hosts.
  std::shared_ptr<PlaudClient> client(LinkPolicy links = LinkPolicy::allowAny) {
    return PlaudClient::make(service.apiBase(), TokenStore(dir / "tokens.json"), {"a", "r", "bearer", 0},
                             transport, transport, test::quickOptions(true, links));
  }

  // Turns the outcome into text, so a body that succeeds by mistake shows up as "no failure" in
  // the comparison. An exception other than PlaudError passes through, and gtest reports it as a
  // failure of the test.
  template <typename Body> static std::string failureOf(Body body) {
    try {
      body();
    } catch (const PlaudError& error) {
      return error.description();
    }
    return "no failure";
  }
};

TEST_F(AudioDownloadTest, DownloadsAndChecksTheAudio) {
  // The ETag carries the MD5 in capitals and in quotes. The result below keeps the capitals, drops
  // the quotes and still counts as verified, so the comparison must ignore case.
  service.setAudio("a.opus", {audioBytes,
                              {{"ETag", "\"" + hexDigest(EVP_md5(), audioBytes, true) + "\""},
                               {"Content-Type", "audio/ogg; codecs=opus"}}});
  const auto download = client()->downloadAudio(service.audioLink("a.opus"), destination);

  EXPECT_EQ(download, (AudioDownload{audioBytes.size(), hexDigest(EVP_md5(), audioBytes, true),
                                     hexDigest(EVP_sha256(), audioBytes), "audio/ogg; codecs=opus", true}));
  EXPECT_EQ(test::readFile(destination), audioBytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(destination.parent_path()), {}), 1)
      << "nothing left beside the file";

  const auto sent = service.requests("GET", "/audio/a.opus");
  // Must stop the test on a mismatch, because the next lines index the first element.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("User-Agent"), "velmora/0.4.0");
  // The client holds an access token, but the storage link has to be fetched without it.
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
}

TEST_F(AudioDownloadTest, OnlyASingleMD5ETagIsCompared) {
  // Three tags that must not be taken for an MD5. Thirty letters plus "-2" make 32 characters, the
  // right length, but the dash is no hex digit; the weak tag holds the true MD5 and still isn't
  // compared, keeping its W/ and quotes; "abc" is too short. In each case the download succeeds,
  // unverified.
  const std::vector<std::pair<std::string, std::optional<std::string>>> etags{
      {"\"" + std::string(30, 'a') + "-2\"", std::string(30, 'a') + "-2"},
      {"W/\"" + hexDigest(EVP_md5(), audioBytes) + "\"", "W/\"" + hexDigest(EVP_md5(), audioBytes)},
      {"\"abc\"", "abc"},
  };
  for (const auto& [header, trimmed] : etags) {
    service.setAudio("a.opus", {audioBytes, {{"ETag", header}}});
    const auto download = client()->downloadAudio(service.audioLink("a.opus"), destination);
    EXPECT_FALSE(download.md5Verified) << header;
    EXPECT_EQ(download.etag, trimmed) << header;
  }
  service.setAudio("plain.opus", {audioBytes, {}});
  EXPECT_EQ(client()->downloadAudio(service.audioLink("plain.opus"), destination).etag, std::nullopt);
}

TEST_F(AudioDownloadTest, AFailedDownloadLeavesNothingAndKeepsGoodAudio) {
  struct Case {
    FakePlaudService::Audio audio;
    std::string failure;
  };
  // Thirty-two zeros have the form of an MD5, so the tag is compared and fails. The second case
  // has no tag at all and is refused for its empty body alone.
  const std::vector<Case> cases{
      {{audioBytes, {{"ETag", "\"" + std::string(32, '0') + "\""}}},
       "download integrity check failed: MD5 does not match ETag"},
      {{"", {}}, "download integrity check failed: empty body"},
  };
  for (const auto& c : cases) {
    // Plays the audio of an earlier download at the same destination. A failed attempt must leave
    // its bytes as they were, so new data may replace it only after the checks pass.
    test::writeFile(dir / "good.opus", "good audio");
    service.setAudio("bad.opus", c.audio);
    EXPECT_EQ(failureOf([&] { client()->downloadAudio(service.audioLink("bad.opus"), dir / "good.opus"); }),
              c.failure);
    EXPECT_EQ(test::readFile(dir / "good.opus"), "good audio");
    // The one entry is good.opus; a partial file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.failure;
  }
}

TEST_F(AudioDownloadTest, AnEncodedAnswerIsStoredDecodedOnceItIsAudioOfTheExpectedKind) {
  // Has the form of an MD5 but matches nothing. The download still succeeds, because the tag of an
  // encoded answer isn't compared with the decoded file.
  const std::string encodedETag = "\"" + std::string(32, 'f') + "\"";
  service.setAudio("coded.opus",
                   {test::gzipped(audioBytes), {{"Content-Encoding", "gzip"}, {"ETag", encodedETag}}});
  const auto download = client()->downloadAudio(service.audioLink("coded.opus"), destination);
  EXPECT_EQ(test::readFile(destination), audioBytes);
  // Size and SHA-256 describe the decoded audio on disk, not the gzip bytes that were sent.
  EXPECT_EQ(download.bytes, audioBytes.size());
  EXPECT_EQ(download.sha256, hexDigest(EVP_sha256(), audioBytes));
  EXPECT_FALSE(download.md5Verified);

  struct Case {
    std::string link;
    std::string bytes;
    std::optional<std::string> contentType;
    std::string failure;
  };
  // The expected kind comes from the link's extension or the Content-Type. The two .opus links
  // demand opus, so even a real mp3 start (ID3) is refused; "typed" has no extension and gets mp3
  // from audio/mpeg; "untyped" has neither, so any known audio would do, but HTML is none.
  const std::vector<Case> cases{
      {"page.opus", "<html>sign in</html>", std::nullopt, "decoded body is not opus audio"},
      {"tagged.opus", "ID3\x04 an mp3 with a tag", std::nullopt, "decoded body is not opus audio"},
      {"typed", "<html>sign in</html>", "audio/mpeg", "decoded body is not mp3 audio"},
      {"untyped", "<html>sign in</html>", std::nullopt, "decoded body is not audio"},
  };
  for (const auto& [link, bytes, contentType, failure] : cases) {
    test::writeFile(dir / "good.opus", "good audio");
    FakePlaudService::Audio audio{test::gzipped(bytes), {{"Content-Encoding", "gzip"}}};
    if (contentType) audio.headers.push_back({"Content-Type", *contentType});
    service.setAudio(link, audio);
    EXPECT_EQ(failureOf([&] { client()->downloadAudio(service.audioLink(link), dir / "good.opus"); }),
              "download integrity check failed: " + failure)
        << link;
    EXPECT_EQ(test::readFile(dir / "good.opus"), "good audio") << link;
    // Two entries: good.opus and the rec-1 folder, which the successful download above created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << link;
  }
}

TEST_F(AudioDownloadTest, ErrorStatusesOfTheStore) {
  EXPECT_EQ(failureOf([&] { client()->downloadAudio(service.audioLink("missing.opus"), destination); }),
            "HTTP 404");
  // Queued for one request. A 403 gets its own wording, since a signed storage link stops working
  // after its expiry, and it isn't retried: the count at the end of the test has room for one such
  // request.
  service.script("GET", "/audio/a.opus", {403, "<Error>AccessDenied</Error>", {{"x-request-id", "q"}}});
  EXPECT_EQ(failureOf([&] { client()->downloadAudio(service.audioLink("a.opus"), destination); }),
            "storage link rejected (HTTP 403); it has probably expired");
  EXPECT_FALSE(std::filesystem::exists(destination));

  service.setAudio("a.opus", {audioBytes, {}});
  // The final 2 queues this answer twice, ahead of the audio set above. The client has to retry
  // past both to reach the audio on its third request.
  service.script("GET", "/audio/a.opus", {503, "", {}}, 2);
  EXPECT_EQ(client()->downloadAudio(service.audioLink("a.opus"), destination).bytes, audioBytes.size());
  EXPECT_EQ(service.requests("GET", "/audio/a.opus").size(), 4u) << "one 403, two 503 and the download";
}

TEST_F(AudioDownloadTest, AFolderThatCannotBeMadeIsAnIOError) {
  // A plain file takes the name of the destination's parent folder, so creating that folder fails.
  // The empty request list below shows that the folder is made before anything is fetched.
  test::writeFile(dir / "rec-1", "a file where the folder belongs");
  EXPECT_EQ(failureOf([&] { client()->downloadAudio(service.audioLink("a.opus"), destination); }),
            "i/o error: cannot create the download folder");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AudioDownloadTest, StrictLinksMustBeHTTPSOnTheCloudStorage) {
  const auto strict = client(LinkPolicy::strict);
  // The host has to end in ".amazonaws.com" with a bucket part before it: the bare domain fails,
  // and so does the domain as a prefix of another host or inside the query. Text without a scheme
  // or host is refused earlier, as no valid URL.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"http://bucket.s3.amazonaws.com/a.opus", "refusing to fetch link: not https"},
      {"https://amazonaws.com/a.opus", "refusing to fetch link: host is not amazonaws.com"},
      {"https://evil.example/a.opus?x=.amazonaws.com", "refusing to fetch link: host is not amazonaws.com"},
      {"https://amazonaws.com.evil.example/a.opus", "refusing to fetch link: host is not amazonaws.com"},
      {"bucket.s3.amazonaws.com/a.opus", "refusing to fetch link: not a valid URL"},
      {"https:///a.opus", "refusing to fetch link: not a valid URL"},
      {"just text", "refusing to fetch link: not a valid URL"},
  };
  for (const auto& [link, failure] : refused) {
    EXPECT_EQ(failureOf([&, &link = link] { strict->checkLink(link); }), failure) << link;
    EXPECT_EQ(failureOf([&, &link = link] { strict->downloadAudio(link, destination); }), failure) << link;
  }
  // Not even the parent folder exists, so downloadAudio checks the link before it touches the
  // disk.
  EXPECT_FALSE(std::filesystem::exists(destination.parent_path())) << "nothing touched";
  // Scheme and host match in any letter case, and the link comes back unchanged, signature query
  // included.
  EXPECT_EQ(strict->checkLink("HTTPS://Bucket.S3.AMAZONAWS.COM/a.opus?X-Amz-Signature=1"),
            "HTTPS://Bucket.S3.AMAZONAWS.COM/a.opus?X-Amz-Signature=1");
  EXPECT_NO_THROW(client(LinkPolicy::allowAny)->checkLink("http://bucket.s3.amazonaws.com/a.opus"));
}

// Skips the network: verify writes the file itself and hands it, with a made-up 200 response, to
// the static PlaudClient::verify. Tests can so combine headers and bodies that a real HTTP
// transfer would hardly deliver.
class VerifyTest : public AudioDownloadTest {
protected:
  std::filesystem::path file = dir / "download";

  AudioDownload verify(std::vector<std::pair<std::string, std::string>> headers,
                       const std::string& bytes = audioBytes) {
    test::writeFile(file, bytes);
    HTTPResponse response;
    response.status = 200;
    for (const auto& [name, value] : headers) response.headers.set(name, value);
    return PlaudClient::verify(response, file);
  }
};

TEST_F(VerifyTest, ChecksTheLengthWhenItIsANumber) {
  const auto length = std::to_string(audioBytes.size());
  EXPECT_EQ(verify({{"Content-Length", " " + length + " "}}).bytes, audioBytes.size());
  // A length that isn't made of plain digits is ignored and is no failure. Were "+5" read as 5,
  // the check would fail against the 42 bytes of audioBytes.
  for (const auto* unusable : {"", "abc", "-5", "+5"})
    EXPECT_NO_THROW(verify({{"Content-Length", unusable}})) << unusable;
  EXPECT_EQ(failureOf([&] {
              verify({{"Content-Length", "10"}}, "12345");
            }),
            "download integrity check failed: expected 10 bytes, got 5");
  // Zero matches the empty file, so the length check has nothing to object to, and the separate
  // check for an empty body must refuse it.
  EXPECT_EQ(failureOf([&] {
              verify({{"Content-Length", "0"}}, "");
            }),
            "download integrity check failed: empty body");
}

TEST_F(VerifyTest, AnEncodedBodyIsNeitherMeasuredNorHashed) {
  // Both the length 3 and the tag are wrong for this file, yet neither counts, as they describe
  // the encoded body. The SHA-256 is still taken from the file as stored.
  const auto download = verify(
      {{"Content-Encoding", "gzip"}, {"Content-Length", "3"}, {"ETag", "\"" + std::string(32, 'f') + "\""}});
  EXPECT_FALSE(download.md5Verified);
  EXPECT_EQ(download.sha256, hexDigest(EVP_sha256(), audioBytes));
}

TEST_F(VerifyTest, AFileThatCannotBeOpenedIsAnIOError) {
  HTTPResponse response;
  response.status = 200;
  EXPECT_EQ(failureOf([&] { PlaudClient::verify(response, dir / "never-written"); }),
            "i/o error: cannot open the downloaded file");
}

TEST(AudioFormatTest, TheFirstBytesTellTheAudioKind) {
  // The explicit length 16 is needed because the text contains zero bytes; built from the literal
  // alone, the string would end at the first of them, after five characters.
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
  // Three zero bytes and the space fill the first four places, so that ftyp starts at offset 4.
  const std::string m4a = std::string(3, '\0') + " ftypM4A ";
  const std::string mp3Frame = "\xFF\xFB\x90\x64";
  struct Case {
    std::string head;
    std::optional<std::string_view> extension;
    bool audio;
  };
  // The head must fit the extension: OggS passes for ogg and opus but not for mp3. With an unknown
  // extension such as "bin", or none, any known audio head is enough.
  const std::vector<Case> cases{
      {"OggS", "ogg", true},     {"OggS", "opus", true},
      {"OggS", "mp3", false},    {"ID3\x04", "mp3", true},
      {mp3Frame, "mp3", true},   {wav, "wav", true},
      {wav, "flac", false},      {m4a, "m4a", true},
      {"fLaC", "flac", true},    {"<html>", "ogg", false},
      {"", "ogg", false},        {"OggS", "bin", true},
      {m4a, std::nullopt, true}, {"{\"error\"", std::nullopt, false},
  };
  for (const auto& [head, extension, audio] : cases)
    EXPECT_EQ(AudioFormat::startsLikeAudio(head, extension), audio)
        << head << " as " << extension.value_or("-");
}

TEST(AudioFormatTest, ExtensionFromTheLinksLastPathPiece) {
  // Only the last path piece counts, lowered and without the query, so rec.OPUS?...&f=a.mp3 gives
  // opus. A trailing slash is skipped. Escapes aren't decoded: m%34a would read m4a but gives
  // nothing. A bare path without scheme and host gives nothing either.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"https://b.s3.amazonaws.com/x/rec.OPUS?X-Amz-Expires=300&f=a.mp3", "opus"},
      {"https://b.s3.amazonaws.com/x/rec.mp3/", "mp3"},
      {"https://b.s3.amazonaws.com/x/recording", std::nullopt},
      {"https://b.s3.amazonaws.com/x/rec.opusxx", std::nullopt},
      {"https://b.s3.amazonaws.com/x/rec.m%34a", std::nullopt},
      {"https://b.s3.amazonaws.com/x/rec.", std::nullopt},
      {"https://b.s3.amazonaws.com/", std::nullopt},
      {"/x/rec.mp3", std::nullopt},
  };
  for (const auto& [link, extension] : cases)
    EXPECT_EQ(AudioFormat::fileExtensionFromURL(link), extension) << link;
}

TEST(AudioFormatTest, ExtensionFromTheContentType) {
  // Parameters after the semicolon, outer blanks and letter case are dropped before the lookup.
  // The names must then match exactly: audio/x-m4a is known, while audio/x-flac isn't, although
  // audio/flac is.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {" Audio/MPEG ; charset=binary", "mp3"},
      {"application/ogg", "ogg"},
      {"audio/opus", "opus"},
      {"audio/x-m4a", "m4a"},
      {"audio/wave", "wav"},
      {"audio/flac", "flac"},
      {"audio/x-flac", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [type, extension] : cases)
    EXPECT_EQ(AudioFormat::fileExtensionFromContentType(type), extension) << type;
}

} // namespace
} // namespace velmora
