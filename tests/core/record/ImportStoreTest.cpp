/*
 * Runs whole imports of audio files into a temporary archive, with real files made by espeak-ng,
 * sox and ffmpeg. A shared folder supplies the source files, and the test class builds a store
 * over an archive of its own for each test. Replacement decoders and the store's checkpoint
 * callback break an import off at a chosen moment. Refusals and failures are then judged by the
 * archive's folder tree and by staging folders left behind, and successes by the manifest, the
 * stored bytes and the log.
 */
#include "core/record/ImportStore.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/Sha256File.h"
#include "core/audio/AudioDecodeError.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/FileTimes.h"
#include "core/record/RecordingStore.h"

#include "support/AudioTools.h"
#include "support/FolderTree.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <stop_token>

namespace velmora {
namespace {

using test::readFile;
using test::writeFile;

// A fixed time of import lets the manifest's timestamps be compared exactly. It also serves as the
// expected start where the file system reports no birth time.
const Timestamp importedAt = Timestamp::fromParts(1'745'928'000, 0); // 2025-04-29T12:00:00Z

// Four seconds of speech, stereo at 44.1 kHz, and the same speech in any
// format an import meets, each made the first time a test asks for it.
class ImportFixtures {
public:
  // The local static is built on the first call and kept for the whole process, so the speech is
  // synthesised once. The tests share its files and must not change them; copyOf hands out a copy
  // for that.
  static ImportFixtures& shared() {
    static ImportFixtures fixtures;
    return fixtures;
  }

  // The lock covers both the check and the making, so two threads cannot encode the same file at
  // once. The name speech.wav exists from the constructor on and so never reaches make.
  std::filesystem::path operator/(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto file = dir_ / name;
    if (!std::filesystem::exists(file)) make(name, file);
    return file;
  }

private:
  ImportFixtures() {
    const auto speech = dir_ / "speech.raw.wav";
    test::runTool("espeak-ng", {"-w", speech.string(), "Velmora keeps every conversation safe and sound."});
    // Five seconds of silence are appended before the cut at four, so the result lasts four
    // seconds even if the synthesised sentence is shorter. The tests on duration rely on that
    // length.
    test::runTool("sox", {speech.string(), "-r", "44100", "-c", "2", (dir_ / "speech.wav").string(), "pad",
                          "0", "5", "trim", "0", "4"});
  }

  void make(const std::string& name, const std::filesystem::path& file) const {
    // Each entry holds the ffmpeg options between input and output. Where there is no -f, ffmpeg
    // picks the container from the file extension, and with an empty list it picks the codec too.
    static const std::map<std::string, std::vector<std::string>> encodings = {
        {"opus.ogg", {"-c:a", "libopus"}},
        {"speech.opus", {"-c:a", "libopus"}},
        {"opus.oga", {"-c:a", "libopus", "-f", "ogg"}},
        {"speech.mp3", {"-c:a", "libmp3lame"}},
        {"aac.m4a", {"-c:a", "aac"}},
        {"alac.m4a", {"-c:a", "alac"}},
        {"speech.aiff", {}},
        {"speech.aif", {"-f", "aiff", "-c:a", "pcm_s24be"}},
        {"speech.flac", {}},
        {"alac.caf", {"-c:a", "alac"}},
        {"aac.mp4", {"-c:a", "aac"}},
        {"aac.mov", {"-c:a", "aac"}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"pcm8.wav", {"-c:a", "pcm_u8"}},
        {"mono.wav", {"-ac", "1", "-ar", "16000"}},
    };
    std::vector<std::string> arguments{"-i", (dir_ / "speech.wav").string()};
    // A name without an entry throws std::out_of_range here, so a new fixture needs its line in
    // the table first.
    const auto& options = encodings.at(name);
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(file.string());
    test::ffmpeg(arguments);
  }

  std::mutex mutex_;
  test::TempDir dir_;
};

// A decoder that hands over its first block and then asks the import to stop.
class StoppingDecoder : public AudioDecoder {
public:
  // Copies of a stop_source share one stop state. The request made through this copy is therefore
  // seen by the token that the test takes from its own source.
  explicit StoppingDecoder(std::stop_source stop) : stop_(std::move(stop)) {}
  void decode(const std::filesystem::path& file, const Consumer& consumer) override {
    FFmpegAudioDecoder().decode(file, [&](std::span<const float> samples, double rate) {
      // The block is passed on before the stop is requested, so the import is already under way
      // when it is cancelled.
      consumer(samples, rate);
      stop_.request_stop();
    });
  }

private:
  std::stop_source stop_;
};

// A decoder whose source stops being readable after the first block, as a
// disk or a network share may.
class FailingDecoder : public AudioDecoder {
public:
  // The exception is thrown inside the callback, after the first block has been consumed. The
  // import thus meets the failure with audio already delivered, not when the file is opened.
  void decode(const std::filesystem::path& file, const Consumer& consumer) override {
    FFmpegAudioDecoder().decode(file, [&](std::span<const float> samples, double rate) {
      consumer(samples, rate);
      throw AudioDecodeError::unreadable("read: Input/output error");
    });
  }
};

// Source files lie directly in the temporary folder and the archive in a subfolder of it, so
// writing a source never shows up in the archive's tree. The archive folder is not created here,
// which is why some tests can expect an empty tree afterwards.
class ImportStoreTest : public ::testing::Test {
protected:
  std::filesystem::path archiveRoot() const { return dir / "archive"; }
  Archive archive() const { return Archive(archiveRoot(), "UTC"); }
  // Only the last argument is replaced by a test's decoder; the one before it stays the real
  // FFmpeg decoder. Each call builds a new store on the same folder, so two stores in one test see
  // each other's recordings.
  ImportStore store(std::shared_ptr<AudioDecoder> decoder = std::make_shared<FFmpegAudioDecoder>()) const {
    return ImportStore(archive(), std::make_shared<FFmpegAudioDecoder>(), std::move(decoder));
  }

  // A copy of a fixture, so that the test may change it.
  std::filesystem::path copyOf(const std::string& fixture, std::string name = "") const {
    // An empty name keeps the fixture's own. copy_file throws if the target exists, so a second
    // copy of the same fixture within a test needs another name.
    const auto target = dir / (name.empty() ? std::string(fixture) : name);
    std::filesystem::copy_file(ImportFixtures::shared() / fixture, target);
    return target;
  }

  ImportResult storeFile(const std::filesystem::path& file, std::optional<std::string> id = std::nullopt,
                         std::optional<Timestamp> date = std::nullopt) const {
    return store().store(file, std::move(id), std::nullopt, date, importedAt);
  }

  // Stores a file that the test expects to be refused, and checks that the
  // archive is left exactly as it was.
  std::optional<ImportRefusal> refusalOf(const std::filesystem::path& file,
                                         std::optional<std::string> id = std::nullopt) const {
    // The tree is taken just before the import, so the archive may already hold recordings, and a
    // refusal still has to leave them untouched.
    const auto before = test::folderTree(archiveRoot());
    const auto result = storeFile(file, std::move(id));
    EXPECT_EQ(test::folderTree(archiveRoot()), before) << file;
    EXPECT_TRUE(archive().stagingFolders().empty()) << file;
    return result.refusal();
  }

  test::TempDir dir;
};

TEST_F(ImportStoreTest, EveryFormatIsStoredKeptOrConvertedToOggOpus) {
  struct Case {
    std::string fixture;
    std::string storedAs; // the file in the recording folder
    bool copied;
  };
  // What the file contains decides, not its extension: Opus in Ogg and MP3 are copied byte for
  // byte, while vorbis.ogg is encoded anew although it ends in .ogg as well. Copied Opus is stored
  // as audio.ogg whether it came as .ogg, .opus or .oga.
  const Case cases[] = {
      {"opus.ogg", "audio.ogg", true},    {"speech.opus", "audio.ogg", true},
      {"opus.oga", "audio.ogg", true},    {"speech.mp3", "audio.mp3", true},
      {"aac.m4a", "audio.ogg", false},    {"alac.m4a", "audio.ogg", false},
      {"speech.wav", "audio.ogg", false}, {"pcm8.wav", "audio.ogg", false},
      {"mono.wav", "audio.ogg", false},   {"speech.aiff", "audio.ogg", false},
      {"speech.aif", "audio.ogg", false}, {"speech.flac", "audio.ogg", false},
      {"alac.caf", "audio.ogg", false},   {"aac.mp4", "audio.ogg", false},
      {"aac.mov", "audio.ogg", false},    {"vorbis.ogg", "audio.ogg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    test::LogCapture log;
    const auto source = ImportFixtures::shared() / c.fixture;
    // Read before the import, so that the comparison afterwards proves the source was left alone
    // as well as that a copy is exact.
    const auto sourceBytes = readFile(source);
    const auto id = RecordingStore::newID();

    const auto result = storeFile(source, id);

    const auto* stored = result.recording();
    ASSERT_TRUE(stored);
    EXPECT_EQ(readFile(source), sourceBytes);
    // The sets must be equal, so a leftover partial file in the recording folder fails the test
    // just as a missing manifest does.
    const std::set<std::string> expected{".manifest.json", c.storedAs};
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(stored->dir))
      found.insert(entry.path().filename());
    EXPECT_EQ(found, expected);

    const auto audio = stored->dir / c.storedAs;
    if (c.copied) {
      EXPECT_EQ(readFile(audio), sourceBytes);
    }
    const auto& manifest = stored->manifest;
    // The manifest returned to the caller must be the one written to disk, so the checks that
    // follow hold for both.
    EXPECT_EQ(manifest, Archive::readManifest(stored->dir));
    EXPECT_EQ(manifest.id, id);
    EXPECT_EQ(manifest.name, source.stem().string());
    EXPECT_EQ(manifest.origin, "import");
    // The manifest keeps two checksums, one of the source and one of the stored audio. They are
    // the same for a copy and differ after encoding, and a later import can be recognised by
    // either.
    EXPECT_EQ(manifest.sourceSHA256, sha256File(source));
    EXPECT_EQ(manifest.audio,
              (AudioEntry{c.storedAs, std::filesystem::file_size(audio), std::nullopt, sha256File(audio)}));
    // Compressed audio comes in whole frames and may carry padding, so the length is not exactly
    // four seconds. Anything from 3,880 to 4,120 ms passes.
    EXPECT_NEAR(static_cast<double>(manifest.durationMs), 4'000.0, 120.0);
    EXPECT_EQ(manifest.firstSyncedAt, importedAt);
    EXPECT_EQ(manifest.lastCheckedAt, importedAt);
    EXPECT_EQ(manifest.lastChangedAt, importedAt);
    EXPECT_FALSE(manifest.video || manifest.transcript || manifest.serialNumber || manifest.title);
    // Newly encoded audio is measured a second time with ffprobe, so that the duration does not
    // rest on the store's own figure alone.
    if (!c.copied) {
      EXPECT_NEAR(test::ffprobeSeconds(audio), 4.0, 0.12);
    }
    // The log gives a size range, not the size. Four seconds of 16-bit stereo at 44.1 kHz are
    // about 706,000 bytes and fall under 1 MB, while the 24-bit speech.aif has about 1,058,000 and
    // falls into the next range.
    const auto size = std::filesystem::file_size(source) < 1'000'000 ? "under 1 MB" : "1-10 MB";
    EXPECT_TRUE(log.has(id + ": imported (" + size + ", " + (c.copied ? "copied" : "encoded") + ")"));
  }
}

TEST_F(ImportStoreTest, FilesThatAreNotAudioOrTooShortAreRefusedAndNothingIsWritten) {
  struct Case {
    std::string name;
    std::function<std::filesystem::path()> make;
    ImportRefusal refusal;
  };
  const auto cut = [&](const std::string& fixture, std::string name, std::size_t kept) {
    const auto bytes = readFile(ImportFixtures::shared() / fixture);
    // At most half of the file is kept, whatever the caller asks for. SIZE_MAX therefore means
    // exactly half, and 20 leaves the first 20 bytes, which end inside a WAV header.
    writeFile(dir / name, bytes.substr(0, std::min(kept, bytes.size() / 2)));
    return dir / name;
  };
  const auto text = [&](std::string name) {
    writeFile(dir / name, "These are the minutes of the meeting, not its sound.\n");
    return dir / name;
  };
  // Random bytes, as compressed data is: here and there four of them read
  // as an MP3 frame header.
  const auto noise = [&](std::string name) {
    // The fixed seed gives the same bytes on each run. With 999,999 of them the file stays just
    // below the limit of the "under 1 MB" range that the log check expects.
    std::mt19937 random(7);
    std::string bytes(999'999, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    // Guards the case itself: counting frame headers alone already finds two seconds or more in
    // this noise. The refusal as notAudio then shows that the count of headers is not enough to
    // pass for audio.
    EXPECT_GE(AudioSource(bytes, AudioSource::Format::mp3).seconds(), 2.0);
    writeFile(dir / name, bytes);
    return dir / name;
  };
  const auto failingChecksums = [&](const std::string& fixture, std::string name) {
    auto bytes = readFile(ImportFixtures::shared() / fixture);
    // Each Ogg page begins with "OggS" and holds its checksum in bytes 22 to 25. Flipping bits in
    // one of those bytes always changes it, so the page no longer matches while its audio data
    // stays intact.
    for (auto page = bytes.find("OggS"); page != std::string::npos; page = bytes.find("OggS", page + 1))
      bytes[page + 22] = static_cast<char>(bytes[page + 22] ^ 0x5A);
    writeFile(dir / name, bytes);
    return dir / name;
  };
  const auto shortened = [&](const std::string& fixture, std::string name) {
    // With -c copy the packets are cut off without being encoded again, so the file remains sound
    // in its format and only its length is at fault.
    test::ffmpeg({"-i", (ImportFixtures::shared() / fixture).string(), "-t", "1.5", "-c", "copy",
                  (dir / name).string()});
    return dir / name;
  };
  const Case cases[] = {
      {"an empty mp3",
       [&] {
         writeFile(dir / "empty.mp3", "");
         return dir / "empty.mp3";
       },
       ImportRefusal::notAudio},
      {"an empty wav",
       [&] {
         writeFile(dir / "empty.wav", "");
         return dir / "empty.wav";
       },
       ImportRefusal::notAudio},
      {"text named wav", [&] { return text("notes.wav"); }, ImportRefusal::notAudio},
      {"text named ogg", [&] { return text("notes.ogg"); }, ImportRefusal::notAudio},
      {"text named mp3", [&] { return text("notes.mp3"); }, ImportRefusal::notAudio},
      {"audio of another extension", [&] { return copyOf("speech.wav", "speech.txt"); },
       ImportRefusal::notAudio},
      {"an m4a cut in half", [&] { return cut("aac.m4a", "half.m4a", SIZE_MAX); }, ImportRefusal::notAudio},
      {"an ogg cut after a few packets", [&] { return cut("opus.ogg", "cut.ogg", 3'000); },
       ImportRefusal::tooShort},
      {"an mp3 cut after a few frames", [&] { return cut("speech.mp3", "cut.mp3", 3'000); },
       ImportRefusal::tooShort},
      {"a wav cut inside its header", [&] { return cut("speech.wav", "cut.wav", 20); },
       ImportRefusal::notAudio},
      {"noise named mp3", [&] { return noise("noise.mp3"); }, ImportRefusal::notAudio},
      {"an ogg whose every page fails its checksum", [&] { return failingChecksums("opus.ogg", "bad.ogg"); },
       ImportRefusal::notAudio},
      {"a wav at 1 Hz",
       [&] {
         // Three samples at 1 Hz last three seconds, longer than the files refused as too short.
         // The expected answer is notAudio, so it is the rate that rules the file out.
         test::writeFloatWav(dir / "slow.wav", 1, 1, {0.5f, -0.5f, 0.5f});
         return dir / "slow.wav";
       },
       ImportRefusal::notAudio},
      {"an ogg of 1.5 s", [&] { return shortened("opus.ogg", "short.ogg"); }, ImportRefusal::tooShort},
      {"a wav of 1.5 s", [&] { return shortened("speech.wav", "short.wav"); }, ImportRefusal::tooShort},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    // The file is made only now, when its case runs. It lands outside the archive, so it does not
    // disturb the comparison of folder trees in refusalOf.
    EXPECT_EQ(refusalOf(c.make()), c.refusal) << c.name;
    // No ID is passed in, so the one at the start of the log line is not known here and only the
    // rest of the line is looked for.
    EXPECT_TRUE(
        log.contains(std::string(": not imported (under 1 MB, ") + std::string(rawValue(c.refusal)) + ")"))
        << c.name;
  }
}

TEST_F(ImportStoreTest, AnEmptyFileIsRefusedWithoutReadingIt) {
  writeFile(dir / "empty.mp3", "");
  // The facts are asked for directly, because a refusal alone would not show what had been
  // gathered about the file.
  const auto facts = store().facts(dir / "empty.mp3", std::nullopt, importedAt);
  EXPECT_EQ(facts, ImportFacts("mp3", 0, "", std::nullopt, std::nullopt, importedAt));
}

TEST_F(ImportStoreTest, AFileOrAConversationAlreadyThereIsRefused) {
  // An m4a is encoded on import, so the stored audio.ogg has other bytes than its source. The two
  // refusals that follow thus test both checksums: first that of the source, then that of the
  // stored audio.
  const auto first = storeFile(copyOf("aac.m4a"));
  ASSERT_TRUE(first.recording());
  // The same bytes under another name.
  EXPECT_EQ(refusalOf(copyOf("aac.m4a", "again.m4a")), ImportRefusal::alreadyInArchive);
  // The stored audio itself.
  EXPECT_EQ(refusalOf(first.recording()->dir / "audio.ogg"), ImportRefusal::alreadyInArchive);
  // New audio under the ID of a recording in the archive.
  EXPECT_EQ(refusalOf(copyOf("speech.mp3"), first.recording()->manifest.id), ImportRefusal::alreadyInArchive);
}

TEST_F(ImportStoreTest, ARecordingFromTheCloudHoldsTheSameConversation) {
  // A minute-long export of the recorder that says it began 90 s after the cloud's recording.
  const auto exported = dir / "export.m4a";
  // The export shares no bytes and no ID with the cloud's recording. Only its creation time of
  // 09:01:30 against a start at 09:00:00, and the common length of 65 s, can link the two.
  test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=65", "-c:a", "aac", "-metadata",
                "creation_time=2025-04-29T09:01:30Z", exported.string()});
  auto cloud = Manifest::forNewRecording("plaud-1", "Meeting", Timestamp::fromParts(1'745'917'200, 0), 65'000,
                                         importedAt);
  archive().createFolder(cloud);

  // The same answer is asked for at three levels: holder names the recording, plan turns that into
  // a refusal, and a real import ends in it without touching the archive.
  EXPECT_EQ(store().holder(exported, std::nullopt, std::nullopt, importedAt), "plaud-1");
  EXPECT_EQ(store().plan(exported, std::nullopt, importedAt),
            ImportPlan::refuse(ImportRefusal::alreadyInArchive));
  EXPECT_EQ(refusalOf(exported), ImportRefusal::alreadyInArchive);
  // This speech has nothing in common with the cloud's recording but the ID passed in. The next
  // check repeats the question for the same copy without the ID and finds no holder, so this line
  // has to run first.
  EXPECT_EQ(store().holder(copyOf("speech.mp3"), "plaud-1", std::nullopt, importedAt), "plaud-1");
  EXPECT_EQ(store().holder(dir / "speech.mp3", std::nullopt, std::nullopt, importedAt), std::nullopt);
}

TEST_F(ImportStoreTest, TheStartIsTheRecordedDateElseTheCallersElseTheFilesBirth) {
  const auto dated = dir / "dated.m4a";
  test::ffmpeg({"-i", (ImportFixtures::shared() / "speech.wav").string(), "-c:a", "aac", "-metadata",
                "creation_time=2024-03-01T09:30:00Z", dated.string()});
  const auto given = Timestamp::fromParts(1'700'000'000, 0);

  // A start is passed in as well, but the date recorded in the file wins over it.
  EXPECT_EQ(storeFile(dated, std::nullopt, given).recording()->manifest.startAt,
            Timestamp::fromRfc3339("2024-03-01T09:30:00Z"));
  EXPECT_EQ(storeFile(copyOf("speech.flac"), std::nullopt, given).recording()->manifest.startAt, given);
  const auto undated = copyOf("speech.aiff");
  // Not every file system reports a birth time, so it is optional, and the import time is expected
  // in its place. It is read from the copy, which was made moments ago, so it differs from the
  // fixed importedAt.
  const auto birth = FileTimes::of(undated)->birth;
  EXPECT_EQ(storeFile(undated).recording()->manifest.startAt, birth.value_or(importedAt));
}

TEST_F(ImportStoreTest, ANameGivenIsKept) {
  const auto result =
      store().store(copyOf("speech.mp3"), std::nullopt, "Team meeting", std::nullopt, importedAt);
  // Without a given name the manifest would take the file's stem, here "speech".
  EXPECT_EQ(result.recording()->manifest.name, "Team meeting");
  // No ID was passed in, so the store makes one: the prefix "local-" and 32 lowercase hexadecimal
  // digits.
  EXPECT_TRUE(std::regex_match(result.recording()->manifest.id, std::regex("local-[0-9a-f]{32}")));
}

TEST_F(ImportStoreTest, AFailureAtAnyStepLeavesTheArchiveAsItWas) {
  // Each step is broken once for a file that is copied and once for one that is encoded, as the
  // two come to their stored audio in different ways.
  for (const auto step : {ImportStep::audioWritten, ImportStep::audioStored, ImportStep::manifestWritten}) {
    for (const auto* fixture : {"speech.mp3", "speech.flac"}) {
      auto failing = store();
      // Being optional, it tells a staging folder that was empty from a step that was never
      // reached.
      std::optional<std::set<std::string>> seen;
      failing.checkpoint = [&](ImportStep reached, const std::filesystem::path& staging) {
        if (reached != step) return;
        seen.emplace();
        for (const auto& entry : std::filesystem::directory_iterator(staging))
          seen->insert(entry.path().filename());
        // An exception from the checkpoint must reach the caller unchanged. A decoder's
        // AudioDecodeError, by contrast, ends as a refusal.
        throw std::runtime_error("the disk went away");
      };
      const auto before = test::folderTree(archiveRoot());
      EXPECT_THROW(failing.store(ImportFixtures::shared() / fixture, std::nullopt, std::nullopt, std::nullopt,
                                 importedAt),
                   std::runtime_error);
      EXPECT_TRUE(seen) << fixture;
      EXPECT_EQ(test::folderTree(archiveRoot()), before) << fixture;
      EXPECT_TRUE(archive().stagingFolders().empty()) << fixture;
    }
  }
}

TEST_F(ImportStoreTest, EachStepFindsWhatItNames) {
  std::vector<std::pair<ImportStep, std::set<std::string>>> steps;
  auto watched = store();
  watched.checkpoint = [&](ImportStep step, const std::filesystem::path& staging) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(staging))
      names.insert(entry.path().filename());
    steps.emplace_back(step, names);
  };
  ASSERT_TRUE(watched
                  .store(ImportFixtures::shared() / "speech.flac", std::nullopt, std::nullopt, std::nullopt,
                         importedAt)
                  .recording());
  // Audio is written under a .part name and gets its final name only when it is complete. The
  // manifest follows last, so a staging folder that holds a manifest also holds finished audio.
  const std::vector<std::pair<ImportStep, std::set<std::string>>> expected{
      {ImportStep::audioWritten, {"audio.ogg.part"}},
      {ImportStep::audioStored, {"audio.ogg"}},
      {ImportStep::manifestWritten, {"audio.ogg", ".manifest.json"}},
  };
  EXPECT_EQ(steps, expected);
}

TEST_F(ImportStoreTest, AFileStoredMeanwhileByAnotherImportIsFoundAgain) {
  const auto source = copyOf("speech.mp3");
  auto racing = store();
  std::filesystem::path other;
  // The second import starts when the first has written its manifest, long after the first found
  // the archive free, and it runs to its end inside the callback. The first must therefore look
  // again before it puts its folder in place. The inner store is a new one without a checkpoint,
  // so the callback does not call itself.
  racing.checkpoint = [&](ImportStep step, const std::filesystem::path&) {
    if (step == ImportStep::manifestWritten)
      other = store().store(source, std::nullopt, std::nullopt, std::nullopt, importedAt).recording()->dir;
  };
  test::LogCapture log;
  EXPECT_EQ(racing.store(source, "local-racing", std::nullopt, std::nullopt, importedAt).refusal(),
            ImportRefusal::alreadyInArchive);
  EXPECT_TRUE(log.has("local-racing: not imported (under 1 MB, already_in_archive)"));
  const auto recordings = archive().scan().recordings;
  // Just one recording may remain, and it must be the one that was finished first.
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_EQ(recordings.begin()->second.dir, other);
  EXPECT_TRUE(archive().stagingFolders().empty());
}

TEST_F(ImportStoreTest, ACancelledImportWritesNothing) {
  // With the stop requested beforehand, not even the archive's folders may appear. The second half
  // stops after the first decoded block, when staging has begun and has to be cleared away.
  std::stop_source before;
  before.request_stop();
  EXPECT_THROW(store().store(copyOf("speech.mp3"), std::nullopt, std::nullopt, std::nullopt, importedAt,
                             before.get_token()),
               CancellationError);
  EXPECT_TRUE(test::folderTree(archiveRoot()).empty());

  std::stop_source during;
  const auto stopping = store(std::make_shared<StoppingDecoder>(during));
  EXPECT_THROW(stopping.store(ImportFixtures::shared() / "speech.flac", std::nullopt, std::nullopt,
                              std::nullopt, importedAt, during.get_token()),
               CancellationError);
  EXPECT_TRUE(archive().scan().recordings.empty());
  EXPECT_TRUE(archive().stagingFolders().empty());
}

TEST_F(ImportStoreTest, AudioThatStopsBeingReadableIsRefusedAndNothingIsWritten) {
  const auto failing = store(std::make_shared<FailingDecoder>());
  // The decoder's error comes back as a refusal, not as an exception, even though part of the
  // audio had already been taken in.
  EXPECT_EQ(failing
                .store(ImportFixtures::shared() / "speech.flac", std::nullopt, std::nullopt, std::nullopt,
                       importedAt)
                .refusal(),
            ImportRefusal::notAudio);
  EXPECT_TRUE(test::folderTree(archiveRoot()).empty());
  EXPECT_TRUE(archive().stagingFolders().empty());
}

TEST_F(ImportStoreTest, AnImportRefusedMidwayRemovesOnlyTheFoldersItMadeAndLeftEmpty) {
  const auto recordedAt = Timestamp::fromParts(1'707'566'400, 0); // 2024-02-10T12:00:00Z
  // Builds the archive afresh with only the given folders, lets an import fail midway and returns
  // the folders that remain. The FLAC carries no date, so the start passed in places the import in
  // 2024/02.
  const auto foldersAfterARefusal = [&](const std::vector<std::string>& existing) {
    std::filesystem::remove_all(archiveRoot());
    std::filesystem::create_directories(archiveRoot());
    for (const auto& folder : existing) std::filesystem::create_directories(archiveRoot() / folder);
    EXPECT_EQ(store(std::make_shared<FailingDecoder>())
                  .store(ImportFixtures::shared() / "speech.flac", std::nullopt, std::nullopt, recordedAt,
                         importedAt)
                  .refusal(),
              ImportRefusal::notAudio);
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(archiveRoot()))
      folders.insert(std::filesystem::relative(entry.path(), archiveRoot()).string());
    return folders;
  };
  EXPECT_EQ(foldersAfterARefusal({}), std::set<std::string>{});
  // The import has to add 02 beside 05 and take it away again, while 2024 stays because it was
  // there before. In the next case 2024/02 is empty too but was not made by the import, so it
  // stays.
  EXPECT_EQ(foldersAfterARefusal({"2024/05"}), (std::set<std::string>{"2024", "2024/05"}));
  EXPECT_EQ(foldersAfterARefusal({"2024/02"}), (std::set<std::string>{"2024", "2024/02"}));
}

TEST_F(ImportStoreTest, AFileThatCannotBeReadFailsAndWritesNothing) {
  std::filesystem::create_directories(dir / "folder.wav");
  EXPECT_THROW(storeFile(dir / "folder.wav"), ArchiveError);
  // The error is caught by hand because its value matters: a missing file must report the failed
  // stat with ENOENT. ADD_FAILURE covers the case where nothing is thrown.
  try {
    storeFile(dir / "missing.mp3");
    ADD_FAILURE() << "a missing file was imported";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(error, ArchiveError::fileSystem("stat", ENOENT));
  }
  EXPECT_TRUE(test::folderTree(archiveRoot()).empty());
}

TEST_F(ImportStoreTest, StoredAudioIsMeasuredByItsFormat) {
  EXPECT_NEAR(static_cast<double>(
                  ImportStore::durationMs(ImportFixtures::shared() / "speech.mp3", AudioSource::Format::mp3)),
              4'000.0, 60.0);
  // An MP3 frame header starts with a run of set bits, so zero bytes contain none. Such a file has
  // a length of 0 and is no error, whereas a missing file throws.
  writeFile(dir / "frameless.mp3", std::string(3'000, '\0'));
  EXPECT_EQ(ImportStore::durationMs(dir / "frameless.mp3", AudioSource::Format::mp3), 0u);
  EXPECT_THROW(ImportStore::durationMs(dir / "missing.mp3", AudioSource::Format::mp3), ArchiveError);
}

} // namespace
} // namespace velmora
