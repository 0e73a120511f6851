// The storage check and the storing of a key, against the Ceph RADOS Gateway
// that the test script starts: real refusals of a wrong secret, of a key
// that may only read, and of a clock too far off.
#include "core/bucket/BucketAccess.h"
#include "core/bucket/BucketError.h"
#include "core/bucket/BucketKeyStore.h"
#include "core/bucket/BucketMarker.h"
#include "core/http/CurlTransport.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"

#include "../s3/S3TestSupport.h"
#include "support/LogCapture.h"
#include "support/PrivateValuesShown.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::LogCapture;
using test::readFile;
using test::S3Server;
using test::TempDir;
using test::writeFile;

// The tests look for this line to tell a check that wrote the marker from one that found it.
constexpr std::string_view markerWritten = "the storage's folder is new; its marker written";

// Gives each test a client, a folder in the bucket and a local folder for part files.
// BucketAccess::check runs through the helper below with a fixed time, and the tests then look at
// three things: the result, the keys left in the bucket and the files left on disk.
class BucketAccessTest : public test::S3ServerTest {
protected:
  void SetUp() override {
    useServer(S3Server::gateway(),
              "no S3 gateway: VELMORA_TEST_S3_ENDPOINT is not set (./test.sh starts one)");
  }

  // Without arguments this is the key that may write, with the real time. A test passes another
  // secret or another clock to provoke one particular refusal.
  S3Client client(std::optional<std::string> secret = std::nullopt,
                  WallClock clock = WallClock::system()) const {
    return server_->client(std::move(clock), S3Client::Multipart::standard, std::move(secret));
  }
  // A folder of the bucket that no other test uses.
  BucketLayout layout(std::string_view folder = "") const { return BucketLayout(key(folder)); }
  BucketCheck check(const S3Client& s3, const BucketLayout& where) const {
    return BucketAccess::check(s3, where, temporaryFolder(), now);
  }
  std::filesystem::path temporaryFolder() const { return temporary_ / "support/storage.tmp"; }

  // The client uploads from a file, so the bytes first go to disk. This writes behind the back of
  // the code under test, to prepare what it will find.
  void put(const std::string& objectKey, std::string_view bytes) const {
    writeFile(files_ / "upload", bytes);
    client().put(objectKey, files_ / "upload", "application/octet-stream", S3WriteCondition::none());
  }
  // Lists everything below the prefix, so an object that a check wrote and did not remove shows up
  // as an extra key.
  std::vector<std::string> listedKeys(const BucketLayout& where) const {
    std::vector<std::string> keys;
    for (const auto& entry : client().listAll(where.prefix())) keys.push_back(entry.key);
    return keys;
  }
  void expectNoTemporaryFiles() const { expectEmpty(temporaryFolder()); }
  static void expectEmpty(const std::filesystem::path& folder) {
    // A folder that was never created is as good as an empty one; without this test is_empty would
    // throw for it.
    if (std::filesystem::exists(folder)) {
      EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    }
  }

  // Fixed, so that the bytes of a marker can be predicted exactly.
  const Timestamp now = *Timestamp::fromRfc3339("2025-04-01T10:00:00Z");
  LogCapture log;
};

TEST_F(BucketAccessTest, AnEmptyFolderGetsItsMarkerAndPassesTheCheck) {
  const auto where = layout("fresh/");
  EXPECT_EQ(check(client(), where), BucketCheck::ok());

  // Only the marker stays. Whatever else the check wrote to try out the key must be gone again.
  EXPECT_EQ(listedKeys(where), std::vector<std::string>{where.marker()});
  client().get(where.marker(), files_ / "marker");
  EXPECT_EQ(readFile(files_ / "marker"), (BucketMarker{1, now}.encoded()));
  EXPECT_TRUE(log.has(markerWritten));
  expectNoTemporaryFiles();

  // A second check reads the marker and leaves it as it was.
  const auto marker = client().head(where.marker());
  // A new capture, because the first one already holds the line about the written marker.
  const LogCapture again;
  EXPECT_EQ(check(client(), where), BucketCheck::ok());
  // An equal answer to the head request shows that the marker was not written anew.
  EXPECT_EQ(client().head(where.marker()), marker);
  EXPECT_FALSE(again.has(markerWritten));
  EXPECT_EQ(listedKeys(where), std::vector<std::string>{where.marker()});
  expectNoTemporaryFiles();
}

TEST_F(BucketAccessTest, AFolderOfSomethingElseIsNotTaken) {
  struct Case {
    std::string folder;
    // The object at the marker's place, when any.
    std::optional<std::string> marker;
    BucketCheck check;
  };
  // A folder with objects but without a readable marker counts as someone else's, and a marker
  // that lacks a valid date is no better than none. Version 2 is reported differently: that marker
  // can be read, but its layout is not known here.
  const Case cases[] = {
      {"other/", std::nullopt, BucketCheck::foreignPrefix()},
      {"notjson/", "not json", BucketCheck::foreignPrefix()},
      {"nodate/", R"({"schema_version": 1})", BucketCheck::foreignPrefix()},
      {"baddate/", R"({"schema_version": 1, "created_at": "yesterday"})", BucketCheck::foreignPrefix()},
      {"version2/", R"({"schema_version": 2, "created_at": "2025-01-01T00:00:00Z"})",
       BucketCheck::unknownSchema(2)},
  };
  for (const auto& [folder, marker, expected] : cases) {
    SCOPED_TRACE(folder);
    const auto where = layout(folder);
    // The object makes the folder non-empty. An empty folder without a marker would simply be
    // given one.
    put(where.object("R1", "audio.ogg"), "audio");
    if (marker) put(where.marker(), *marker);

    EXPECT_EQ(check(client(), where), expected);
    // The refusal must leave the folder as it was, with nothing added and nothing removed.
    EXPECT_EQ(listedKeys(where).size(), marker ? 2U : 1U);
    expectNoTemporaryFiles();
  }
  EXPECT_FALSE(log.has(markerWritten));
}

TEST_F(BucketAccessTest, AKeyIsRefusedForWhatTheStorageRefused) {
  const auto where = layout("refusals/");
  const auto readOnly = *S3Server::gatewayReadOnly();
  const auto readOnlyClient = readOnly.client();

  // Before any marker: a key that may not write fails at the marker.
  EXPECT_EQ(check(readOnlyClient, where), BucketCheck::keyRejected());
  EXPECT_EQ(check(client(), where), BucketCheck::ok());
  // With the marker in place it reads, lists, and fails at the probe.
  EXPECT_EQ(check(readOnlyClient, where), BucketCheck::readOnly());

  EXPECT_EQ(check(client("not-the-secret"), where), BucketCheck::keyRejected());
  // Requests are signed with the time of this clock, and two hours is far beyond the difference
  // that S3 storage accepts.
  const auto skewed =
      client(std::nullopt, WallClock::fixed(WallClock::system().now() + std::chrono::hours(2)));
  EXPECT_EQ(check(skewed, where), BucketCheck::clockSkewed());

  // A part of the test's own prefix goes into the name, which makes it unlikely that such a bucket
  // exists. Endpoint and key are the working ones, so the bucket is the only thing wrong.
  const S3Server elsewhere{server_->endpoint, server_->region, "no-such-bucket-" + prefix_.substr(5, 8),
                           server_->accessKey, server_->secretKey};
  EXPECT_EQ(check(elsewhere.client(), where), BucketCheck::noBucket());

  // None of the refused checks may leave an object behind or take the marker away.
  EXPECT_EQ(listedKeys(where), std::vector<std::string>{where.marker()});
  expectNoTemporaryFiles();
}

TEST_F(BucketAccessTest, AnUnreachableStorageIsNamedByItsCode) {
  // An address of this machine on a port where no server is expected, so that the connection fails
  // without leaving the computer.
  const S3Server nowhere{"http://127.0.0.1:1", "us-east-1", "velmora-test", "access", "secret"};
  EXPECT_EQ(check(nowhere.client(), layout()), BucketCheck::unreachable("network_error"));
}

TEST_F(BucketAccessTest, TheLoserOfTheRaceForTheMarkerReadsTheWinners) {
  const auto where = layout("race/");
  ASSERT_EQ(check(client(), where), BucketCheck::ok());
  // Recorded before the second attempt, to show afterwards that the loser did not replace it.
  const auto winner = client().head(where.marker());

  // It saw an empty folder, then found the marker there when it wrote.
  const auto etag =
      BucketAccess::ensureMarker(client(), where, std::nullopt, BucketAccess::MissingMarker::create,
                                 std::nullopt, temporaryFolder(), now);
  // The call was told that no marker was listed and that it may create one, although one exists by
  // now. It must return the ETag of the marker in the bucket, not that of its own attempt.
  EXPECT_EQ(etag, winner->etag);
  EXPECT_EQ(client().head(where.marker()), winner);
  expectNoTemporaryFiles();
}

// A check may run beside a sync, and both write their part files into
// "storage.tmp": none may write over or remove a file of another.
TEST_F(BucketAccessTest, ChecksSharingTheTemporaryFolderDoNotMeet) {
  constexpr int checks = 6;
  std::vector<std::future<BucketCheck>> results;
  // Each check has its own folder in the bucket, so the local folder is the one place where they
  // can collide. The async policy forces separate threads; with the default policy they might run
  // one after another and prove nothing.
  for (int index = 0; index < checks; ++index)
    results.push_back(std::async(std::launch::async, [this, index] {
      return check(client(), layout("side-by-side-" + std::to_string(index) + "/"));
    }));
  // get() waits for the check and passes on its exception. The folder may be inspected only after
  // the last one, since a running check can still have files there.
  for (auto& result : results) EXPECT_EQ(result.get(), BucketCheck::ok());
  expectNoTemporaryFiles();
}

TEST_F(BucketAccessTest, AKnownMarkerIsTakenWithoutAskingTheStorage) {
  // Any request to this server would fail, so a successful call proves that none was made.
  const S3Server nowhere{"http://127.0.0.1:1", "us-east-1", "velmora-test", "access", "secret"};
  // Its ETag equals the known one passed below, which is what makes reading the marker
  // unnecessary.
  const RemoteFile listed{"etag-1", 80};
  EXPECT_EQ(BucketAccess::ensureMarker(nowhere.client(), layout(), listed,
                                       BucketAccess::MissingMarker::refuse, "etag-1", temporaryFolder(), now),
            "etag-1");
  // Not even the folder for part files is created, since nothing is downloaded.
  EXPECT_FALSE(std::filesystem::exists(temporaryFolder()));

  // Another known ETag has the marker read and verified.
  const auto where = layout("known/");
  ASSERT_EQ(check(client(), where), BucketCheck::ok());
  const auto marker = client().head(where.marker());
  // The known ETag "older" differs from the listed one, so the marker must be fetched. The result
  // is the current ETag, which a caller can pass as the known one next time.
  EXPECT_EQ(BucketAccess::ensureMarker(client(), where, RemoteFile{marker->etag, marker->size},
                                       BucketAccess::MissingMarker::refuse, "older", temporaryFolder(), now),
            marker->etag);
  expectNoTemporaryFiles();
}

// Adds a configuration in a temporary folder, so that storing a key and changing the pause can be
// seen in real files. BucketAccess::store takes its endpoint, region, bucket and prefix from that
// configuration instead of from a client.
class BucketKeyStoringTest : public BucketAccessTest {
protected:
  void SetUp() override {
    BucketAccessTest::SetUp();
    // The base SetUp can return without a server, and that return does not end this function.
    // Reading server_ without this test would then use an empty value.
    if (!server_) return;
    config.settings.storage =
        StorageSettings{true, server_->endpoint + "/", server_->region, server_->bucket, prefix_, true};
  }
  BucketCheck store(const S3Credentials& credentials) const {
    return BucketAccess::store(credentials, config, CurlTransport::storage(), WallClock::system());
  }
  S3Credentials credentials(std::optional<std::string> secret = std::nullopt) const {
    return S3Credentials(server_->accessKey, secret.value_or(server_->secretKey));
  }
  std::optional<S3Credentials> storedKey() const { return BucketKeyStore(config).load(); }
  // No log line and no result shows a secret, also with private values revealed.
  void expectSecretsUnseen(const BucketCheck& result) const {
    // Both secrets in use are looked for, the real one and the wrong one. Since private values are
    // shown during these tests, a secret in a log line cannot hide behind the masking.
    for (const auto& secret : {server_->secretKey, std::string("not-the-secret")}) {
      EXPECT_FALSE(log.contains(secret)) << "a log line shows a secret";
      EXPECT_EQ(result.description().find(secret), std::string::npos);
    }
  }

  // Has to stand before config, whose paths are built from it: members are initialised in the
  // order of their declaration.
  TempDir dir;
  Config config = Config::defaults(dir / "home", dir / "support");
  test::PrivateValuesShown shown;
};

TEST_F(BucketKeyStoringTest, AGoodKeyIsStoredAndLiftsOnlyAPauseForAKey) {
  for (const auto pause : allStoragePauses) {
    SCOPED_TRACE(rawValue(pause));
    // pauseNotified is set as well, to see whether it is cleared together with the pause and kept
    // otherwise.
    StateStore(config.paths.state()).update([&](AppState& state) {
      state.storage.pause(pause);
      state.storage.pauseNotified = true;
    });
    // Removes the key of the previous round; otherwise the check for a stored key would pass
    // without a new store.
    BucketKeyStore(config).remove();

    const auto result = store(credentials());

    EXPECT_EQ(result, BucketCheck::ok());
    EXPECT_EQ(storedKey(), credentials());
    const auto storage = StateStore(config.paths.state()).load().storage;
    // A good key proves that the reason for a key pause is gone, but says nothing about the other
    // reasons, so those must survive.
    EXPECT_EQ(storage.paused, pause == StoragePause::key ? std::nullopt : std::optional(pause));
    EXPECT_EQ(storage.pauseNotified, pause != StoragePause::key);
    expectSecretsUnseen(result);
  }
  EXPECT_TRUE(log.has("storage key checked and stored"));
  expectEmpty(config.paths.storageTemporary());
}

TEST_F(BucketKeyStoringTest, ARefusedKeyLeavesTheStoredOneAndThePause) {
  // An older key is in place, so the test can tell "not stored" from "old key deleted".
  BucketKeyStore(config).save(S3Credentials("OLDKEY", "old-secret"));
  StateStore(config.paths.state()).update([](AppState& state) { state.storage.pause(StoragePause::key); });

  const auto result = store(credentials("not-the-secret"));

  EXPECT_EQ(result, BucketCheck::keyRejected());
  EXPECT_EQ(storedKey(), S3Credentials("OLDKEY", "old-secret"));
  // The pause must remain, because the key still in use is the one that caused it.
  EXPECT_EQ(StateStore(config.paths.state()).load().storage.paused, StoragePause::key);
  EXPECT_TRUE(log.has("storage key not stored: the storage rejected the access key"));
  expectSecretsUnseen(result);
}

TEST_F(BucketKeyStoringTest, AnEndpointThatIsNoAddressWritesNothing) {
  // An empty text, a text with spaces and a lone slash all have to be refused before a request is
  // made or a file is written.
  for (const std::string endpoint : {"", "not an address", "/"}) {
    SCOPED_TRACE(endpoint);
    config.settings.storage.endpoint = endpoint;
    EXPECT_EQ(store(credentials()), BucketCheck::rejected("invalid_endpoint"));
  }
  // The whole support folder is absent, which covers the key, the state and the part files at
  // once.
  EXPECT_FALSE(std::filesystem::exists(config.paths.appSupport));
  EXPECT_TRUE(log.has("storage key not stored: the storage refused the request (invalid_endpoint)"));
}

TEST_F(BucketKeyStoringTest, AGoodKeyThatCannotBeWrittenIsRefusedAsALocalFailure) {
  // A folder at the place of the key file lets the check against the storage succeed and makes the
  // final rename fail.
  std::filesystem::create_directories(config.paths.storageKey());
  const auto result = store(credentials());

  EXPECT_EQ(result, BucketCheck::rejected("local_io_error"));
  EXPECT_TRUE(std::filesystem::is_directory(config.paths.storageKey()));
  // The state is not touched when the key could not be saved; otherwise a pause might be lifted
  // for a key that is not there.
  EXPECT_FALSE(std::filesystem::exists(config.paths.state()));
  const auto failures = log.starting("cannot store the storage key: ");
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0].level, LogLevel::error);
  // The message names the file and the system's reason, but not the path, which would show the
  // user's folders.
  EXPECT_EQ(failures[0].message, "cannot store the storage key: storage.key: rename failed: Is a directory");
  expectSecretsUnseen(result);
}

} // namespace
} // namespace velmora
