/*
 * Runs the model downloader against a fake hub on this machine and checks what it requests,
 * reports and leaves on disk. A download lists the repositories, writes the model's file list,
 * reports a first progress value and then fetches the files that are missing or of the wrong size,
 * in the order of their local paths. Many expectations rest on that order: the large whisper file
 * comes last, so a failure there leaves the three smaller files and a list that marks the model as
 * incomplete. The fixture holds the folder, hub, downloader and progress log that the tests share.
 */
#include "core/speech/SpeechModelDownloader.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/http/CurlTransport.h"
#include "core/speech/SpeechModelError.h"
#include "core/speech/SpeechModelLayout.h"

#include "support/FakeModelHub.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// Lets GoogleTest print the error's text when a comparison fails. It is found by
// argument-dependent lookup, so it has to stay in the namespace of SpeechModelError and outside
// the unnamed one below.
void PrintTo(const SpeechModelError& error, std::ostream* out) { *out << error.description(); }

namespace {

using State = SpeechModelFiles::State;
using test::FakeModelHub;

constexpr std::string_view whisperRepo = "ggerganov/whisper.cpp";
constexpr std::string_view segmentationRepo = "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0";
// Local paths are relative to the models folder and need not mirror the repository:
// onnx/model.onnx of the voice activity repository is stored as sherpa-onnx/silero-vad/model.onnx.
const std::string whisperFile = "whisper/tiny/ggml-tiny.bin";
const std::string segmentationFile = "sherpa-onnx/pyannote-segmentation-3-0/model.onnx";
const std::string embeddingFile =
    "sherpa-onnx/speaker-embedding/3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";
const std::string voiceActivityFile = "sherpa-onnx/silero-vad/model.onnx";

// The progress a download reported, from whichever thread.
class ProgressLog {
public:
  // The callback holds a pointer to this log, so the log has to outlive the download it is passed
  // to.
  SpeechModelDownloader::Progress callback() {
    return [this](const SpeechModelDownload& progress) {
      std::lock_guard lock(mutex_);
      values_.push_back(progress);
    };
  }
  // Returns a copy made under the lock, so the caller can walk it while a callback may still be
  // adding values.
  std::vector<SpeechModelDownload> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<SpeechModelDownload> values_;
};

class SpeechModelDownloaderTest : public testing::Test {
protected:
  // Progress of every call made through this helper adds up in the one fixture log. A test that
  // looks at a second download by itself passes its own log to the downloader.
  SpeechModelFiles::State download(std::string_view modelID = "tiny", std::stop_token stop = {}) {
    return downloader.download(modelID, progress.callback(), std::move(stop));
  }
  // The download's failure, which must be a SpeechModelError.
  SpeechModelError failure(std::string_view modelID = "tiny") {
    try {
      download(modelID);
    } catch (const SpeechModelError& error) {
      return error;
    }
    // ADD_FAILURE records the failure and goes on, so the return below just gives the function a
    // value. An exception of another type is not caught here and reaches GoogleTest.
    ADD_FAILURE() << "the download did not fail with a SpeechModelError";
    return SpeechModelError::busy();
  }
  std::string fileOf(std::string_view repo, const std::string& path) const {
    return repos.at(std::string(repo)).at(path).content;
  }
  // Every file under the models folder, relative to it.
  std::set<std::string> filesOnDisk() const {
    std::set<std::string> found;
    // The directory iterator throws on a missing folder, so a folder not yet made counts as empty.
    if (!std::filesystem::exists(dir / "models")) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "models"))
      if (!entry.is_directory()) found.insert(entry.path().lexically_relative(dir / "models").string());
    return found;
  }
  // Built anew for each call, so a test reads the state from what is on disk and not from the
  // downloader's own object.
  SpeechModelFolder folder() const { return SpeechModelFolder(dir / "models"); }

  // The order of these members matters. The downloader is built from the folder and the hub's base
  // address, and the hub from repos, so those come first; destruction runs the other way, and the
  // downloader is gone before the hub and the folder are.
  test::TempDir dir;
  test::LogCapture log;
  FakeModelHub::Repos repos = test::smallModelRepos();
  FakeModelHub hub{repos};
  SpeechModelDownloader downloader{
      SpeechModelFolder(dir / "models"),
      std::make_shared<CurlTransport>(std::chrono::seconds(10), std::chrono::seconds(60)), hub.base()};
  ProgressLog progress;
};

TEST_F(SpeechModelDownloaderTest, DownloadsEveryFileOfTheModelAndWritesItsList) {
  EXPECT_EQ(download(), State::ready());

  const std::set<std::string> expected{"tiny.files.json", whisperFile, segmentationFile, embeddingFile,
                                       voiceActivityFile};
  EXPECT_EQ(filesOnDisk(), expected) << "only the model's files, and no partial file";
  EXPECT_EQ(test::readFile(dir / "models" / whisperFile), fileOf(whisperRepo, "ggml-tiny.bin"));
  EXPECT_EQ(test::readFile(dir / "models" / segmentationFile), fileOf(segmentationRepo, "model.onnx"));
  // The text is compared byte for byte: paths in sorted order, sizes as numbers, no newline at the
  // end. The sizes add up to 5000 + 2000 + 7000 + 300000 = 314000, the total that progress and log
  // report.
  EXPECT_EQ(
      test::readFile(dir / "models/tiny.files.json"),
      "{\n"
      "  \"model\": \"tiny\",\n"
      "  \"files\": {\n"
      "    \"sherpa-onnx/pyannote-segmentation-3-0/model.onnx\": 5000,\n"
      "    \"sherpa-onnx/silero-vad/model.onnx\": 2000,\n"
      "    \"sherpa-onnx/speaker-embedding/3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx\": "
      "7000,\n"
      "    \"whisper/tiny/ggml-tiny.bin\": 300000\n"
      "  }\n"
      "}");

  // The listings start with the whisper repository, unlike the file requests further down, which
  // start with segmentation. For voice activity the subfolder onnx is listed, not the whole
  // repository.
  const std::vector<std::string> listings{
      "/api/models/ggerganov/whisper.cpp/tree/main?recursive=true",
      "/api/models/csukuangfj/sherpa-onnx-pyannote-segmentation-3-0/tree/main?recursive=true",
      "/api/models/csukuangfj/speaker-embedding-models/tree/main?recursive=true",
      "/api/models/onnx-community/silero-vad/tree/main/onnx?recursive=true",
  };
  EXPECT_EQ(hub.listingRequests(), listings);
  const std::vector<std::string> files{
      "/csukuangfj/sherpa-onnx-pyannote-segmentation-3-0/resolve/main/model.onnx",
      "/onnx-community/silero-vad/resolve/main/onnx/model.onnx",
      "/csukuangfj/speaker-embedding-models/resolve/main/"
      "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx",
      "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin",
  };
  EXPECT_EQ(hub.fileRequests(), files) << "one at a time, in the order of their local paths";

  const auto values = progress.values();
  // Has to be an ASSERT, because front() and back() of an empty vector are undefined.
  ASSERT_GE(values.size(), 4u);
  EXPECT_EQ(values.front(), (SpeechModelDownload{0, 314'000}));
  EXPECT_EQ(values.back(), (SpeechModelDownload{314'000, 314'000}));
  // Progress may repeat a value but must not fall back, not even when one file ends and the next
  // begins.
  for (std::size_t i = 1; i < values.size(); ++i) {
    EXPECT_LE(values[i - 1].done, values[i].done) << i;
    EXPECT_LE(values[i].done, values[i].total) << i;
  }
  EXPECT_TRUE(log.has("speech model tiny: 4 files, 4 to download, 314000 bytes"));
}

TEST_F(SpeechModelDownloaderTest, ACompleteModelIsListedAgainButNothingIsFetched) {
  ASSERT_EQ(download(), State::ready());
  const auto fetched = hub.fileRequests().size();
  // A fresh log, since the fixture's own already holds the values of the first download.
  ProgressLog again;
  EXPECT_EQ(downloader.download("tiny", again.callback()), State::ready());
  EXPECT_EQ(hub.fileRequests().size(), fetched);
  // Four listings for each of the two downloads: the hub is asked again even when the files on
  // disk are complete.
  EXPECT_EQ(hub.listingRequests().size(), 8u);
  // Files already in place count as done from the start, so the one value reported is 314000 of
  // 314000.
  EXPECT_EQ(again.values(), (std::vector<SpeechModelDownload>{{314'000, 314'000}}));
}

TEST_F(SpeechModelDownloaderTest, OnlyWhatIsMissingOrOfAnotherSizeIsFetched) {
  ASSERT_EQ(download(), State::ready());
  // Nine bytes in place of 5000, so the size alone gives the file away. With the embedding file
  // removed as well, two requests are added, and the two intact files are left alone.
  test::writeFile(dir / "models" / segmentationFile, "truncated");
  std::filesystem::remove(dir / "models" / embeddingFile);
  const auto before = hub.fileRequests().size();

  EXPECT_EQ(download(), State::ready());
  const auto requests = hub.fileRequests();
  EXPECT_EQ(requests.size(), before + 2);
  EXPECT_EQ(test::readFile(dir / "models" / segmentationFile), fileOf(segmentationRepo, "model.onnx"));
}

TEST_F(SpeechModelDownloaderTest, ACancelledDownloadLeavesNoPartialFileAndNoReadyModel) {
  // The hub was built before this change, so the altered entry is handed to it again with setFile.
  repos.at(std::string(whisperRepo)).at("ggml-tiny.bin").pausesHalfway = true;
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin",
              repos.at(std::string(whisperRepo)).at("ggml-tiny.bin"));

  std::stop_source cancel;
  // Cancels once the paused file is half in and the transport has said so.
  const auto cancelHalfway = [&](const SpeechModelDownload& value) {
    // The three small files make 5000 + 2000 + 7000 = 14000 bytes and come first. A value above
    // that but below the total therefore means that the whisper file is in transfer.
    if (value.done > 14'000 && value.done < value.total) cancel.request_stop();
  };
  EXPECT_THROW(downloader.download("tiny", cancelHalfway, cancel.get_token()), CancellationError);

  // The list is written before the files, so it is there after the cancel and lets the folder
  // count one file as missing.
  const std::set<std::string> left{"tiny.files.json", segmentationFile, embeddingFile, voiceActivityFile};
  EXPECT_EQ(filesOnDisk(), left) << "the files completed before stay; the one in transfer leaves nothing";
  EXPECT_EQ(folder().state("tiny"), State::incomplete(1));

  hub.resume();
  // Goes through the helper with a new stop token; the cancelled one would end this download too.
  EXPECT_EQ(download(), State::ready()) << "the next download fetches what is missing";
}

TEST_F(SpeechModelDownloaderTest, LeftoversOfADownloadKilledMidFileAreRemovedBeforeTheFetch) {
  const auto whisper = dir / "models" / whisperFile;
  std::filesystem::create_directories(whisper.parent_path());
  const auto name = whisper.filename().string();
  // What a killed process leaves: the transport's temporary file of the
  // partial file, the partial file itself, and a temporary of the final name.
  const std::vector<std::string> leftovers{"." + name + ".part.tmp-0a1b2c3d", name + ".part",
                                           "." + name + ".tmp-00ff00ff"};
  for (const auto& leftover : leftovers) test::writeFile(whisper.parent_path() / leftover, "half a model");
  // Files of other names beside it are not the download's.
  const auto other = whisper.parent_path() / ("." + name + "-notes.tmp-0a1b2c3d");
  test::writeFile(other, "kept");

  EXPECT_EQ(download(), State::ready());
  for (const auto& leftover : leftovers)
    EXPECT_FALSE(std::filesystem::exists(whisper.parent_path() / leftover)) << leftover;
  EXPECT_TRUE(std::filesystem::exists(other));
}

// A killed download of a model the user never downloads again would keep
// its partial file, which can be gigabytes, for ever.
TEST_F(SpeechModelDownloaderTest, ADownloadRemovesWhatAKilledDownloadOfAnyModelLeft) {
  const std::string baseFile = "whisper/base/ggml-base.bin";
  // The second entry points out of the models folder. Its partial file would be outside.part
  // beside that folder, which is why the test puts a file there and expects it to survive.
  folder().writeList(*SpeechModelLayout::forModel("base"), {"base", {{baseFile, 100}, {"../outside", 1}}});
  const auto models = dir / "models";
  std::filesystem::create_directories((models / baseFile).parent_path());
  const std::vector<std::string> leftovers{baseFile + ".part",
                                           "whisper/base/.ggml-base.bin.part.tmp-0a1b2c3d",
                                           "whisper/base/.ggml-base.bin.tmp-00ff00ff"};
  for (const auto& leftover : leftovers) test::writeFile(models / leftover, "half a model");
  // The file itself stays, and a damaged list leads nowhere outside the folder.
  test::writeFile(models / baseFile, "a whole model");
  test::writeFile(dir / "outside.part", "not the models'");

  EXPECT_EQ(download("tiny"), State::ready());
  for (const auto& leftover : leftovers) EXPECT_FALSE(std::filesystem::exists(models / leftover)) << leftover;
  // The file has 13 bytes where the list says 100. The clean-up removes partial and temporary
  // names, not a finished file of the wrong size.
  EXPECT_EQ(test::readFile(models / baseFile), "a whole model");
  EXPECT_TRUE(std::filesystem::exists(dir / "outside.part"));
  EXPECT_EQ(folder().needed(*SpeechModelLayout::forModel("base")).size(), 2u);
}

TEST_F(SpeechModelDownloaderTest, ACancellationBeforeTheNextFileStopsThere) {
  std::stop_source cancel;
  // The first progress comes after the listings, before the first file.
  const auto cancelAtOnce = [&](const SpeechModelDownload&) { cancel.request_stop(); };
  EXPECT_THROW(downloader.download("tiny", cancelAtOnce, cancel.get_token()), CancellationError);
  EXPECT_TRUE(hub.fileRequests().empty());
  // The list is already on disk when the first progress value arrives, so even a cancel this early
  // leaves it behind.
  EXPECT_EQ(filesOnDisk(), std::set<std::string>{"tiny.files.json"});
}

TEST_F(SpeechModelDownloaderTest, AFileThatFailsItsCheckIsNeverKept) {
  const auto good = fileOf(whisperRepo, "ggml-tiny.bin");
  auto corrupt = good;
  // Flips one bit in the middle, which keeps the size and changes the digest.
  corrupt[corrupt.size() / 2] ^= 0x01;
  struct Row {
    std::string name;
    FakeModelHub::File file;
    SpeechModelError error;
  };
  // The served sizes are 299999 and 300001 bytes against 300000 listed. The short file has a wrong
  // digest as well, yet the size mismatch is what gets reported. The long one has no digest to
  // fail, so its size has to be enough.
  const std::vector<Row> table{
      {"one byte short",
       {.content = good, .lfs = true, .served = good.substr(1)},
       SpeechModelError::sizeMismatch()},
      {"one byte more",
       {.content = good, .lfs = false, .served = good + "x"},
       SpeechModelError::sizeMismatch()},
      {"same size, other bytes",
       {.content = good, .lfs = true, .served = corrupt},
       SpeechModelError::digestMismatch()},
      {"listed but gone", {.content = good, .lfs = true, .gone = true}, SpeechModelError::status(404)},
  };
  // The rows share one folder. The first leaves the three small files in place, so the later ones
  // fetch just the whisper file again.
  for (const auto& row : table) {
    hub.setFile(std::string(whisperRepo), "ggml-tiny.bin", row.file);
    const auto error = failure();
    EXPECT_EQ(error, row.error) << row.name;
    EXPECT_EQ(filesOnDisk(),
              (std::set<std::string>{"tiny.files.json", segmentationFile, embeddingFile, voiceActivityFile}))
        << row.name << ": the files before it stay, nothing of it";
    EXPECT_EQ(folder().state("tiny"), State::incomplete(1)) << row.name;
  }
  // The hub still holds the file of the last row, so one more download ends in the same 404.
  EXPECT_EQ(failure().description(), "Hugging Face returned HTTP 404");
  EXPECT_EQ(SpeechModelError::digestMismatch().code(), "digest_mismatch");
}

TEST_F(SpeechModelDownloaderTest, AFileWithoutADigestIsCheckedBySizeAlone) {
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin",
              {.content = fileOf(whisperRepo, "ggml-tiny.bin"), .lfs = false});
  EXPECT_EQ(downloader.download("tiny", {}), State::ready()) << "no progress callback is needed";
}

TEST_F(SpeechModelDownloaderTest, ListingFailures) {
  struct Row {
    std::string name;
    // Run inside the loop and not while the table is built, since each row replaces the answer set
    // by the one before. The lambdas hold references to hub and segmentation, which have to
    // outlive the table.
    std::function<void()> arrange;
    SpeechModelError error;
  };
  // This repository is the second of the four to be listed, so each row fails after a listing that
  // was good.
  const std::string segmentation(segmentationRepo);
  const std::vector<Row> table{
      {"not found", [&] { hub.answerListings(segmentation, 404, R"({"error":"Repository not found"})"); },
       SpeechModelError::status(404)},
      {"not a listing", [&] { hub.answerListings(segmentation, 200, R"({"error":"x"})"); },
       SpeechModelError::unexpectedListing()},
      {"an entry without a path",
       [&] { hub.answerListings(segmentation, 200, R"([{"type":"file","size":3}])"); },
       SpeechModelError::unexpectedListing()},
      {"the file is not listed",
       [&] {
         // The path has to match exactly: neither a similar name nor the right name in a subfolder
         // stands in for model.onnx.
         hub.answerListings(segmentation, 200,
                            R"([{"type":"file","path":"model.int8.onnx","size":3},)"
                            R"({"type":"file","path":"sub/model.onnx","size":3}])");
       },
       SpeechModelError::unexpectedListing()},
      {"only paths that leave the folder",
       [&] {
         // The second and third path could be normalised to model.onnx, but they are refused like
         // the first, which climbs out of the folder.
         hub.answerListings(segmentation, 200,
                            R"([{"type":"file","path":"../model.onnx","size":3},)"
                            R"({"type":"file","path":"./model.onnx","size":3},)"
                            R"({"type":"file","path":"/model.onnx","size":3}])");
       },
       SpeechModelError::unexpectedListing()},
  };
  // Stands for the list of an earlier download. It must not be replaced until the listings have
  // been accepted, or a failed attempt would lose it.
  test::writeFile(dir / "models/tiny.files.json", R"({"model": "tiny", "files": {}})");
  for (const auto& row : table) {
    row.arrange();
    EXPECT_EQ(failure(), row.error) << row.name;
    EXPECT_EQ(test::readFile(dir / "models/tiny.files.json"), R"({"model": "tiny", "files": {}})")
        << row.name << ": the list of an earlier download stays";
    EXPECT_TRUE(hub.fileRequests().empty()) << row.name;
  }
}

TEST_F(SpeechModelDownloaderTest, FailuresBeforeAnyRequest) {
  EXPECT_EQ(failure("not a model"), SpeechModelError::unknownModel());
  // Model ids are case sensitive, so this is not the tiny model.
  EXPECT_EQ(failure("Tiny"), SpeechModelError::unknownModel());

  // A second downloader whose base address points at a loopback port where no connection is
  // expected to succeed. The failure() helper is tied to the fixture's downloader, so the error is
  // caught by hand here.
  SpeechModelDownloader badHub(
      folder(), std::make_shared<CurlTransport>(std::chrono::seconds(5), std::chrono::seconds(5)),
      "http://127.0.0.1:1");
  try {
    badHub.download("tiny", progress.callback());
    ADD_FAILURE() << "downloaded";
  } catch (const SpeechModelError& error) {
    EXPECT_EQ(error.kind(), SpeechModelError::Kind::network);
    EXPECT_EQ(error.code(), "network_error");
    // Just the prefix is compared, because the rest is the transport's own text.
    EXPECT_TRUE(error.description().starts_with("network error talking to Hugging Face: "))
        << error.description();
  }
  // The fixture's hub saw no request at all, so the two unknown ids were turned down before any
  // listing.
  EXPECT_TRUE(hub.listingRequests().empty());
}

TEST_F(SpeechModelDownloaderTest, AFolderThatCannotHoldTheListFails) {
  // A plain file takes the place of the folder, so the list cannot be created in it. The list is
  // written before the first fetch, and the download ends without a file request.
  test::writeFile(dir / "models", "a file where the folder should be");
  EXPECT_EQ(failure(), SpeechModelError::io("cannot write the model's file list"));
  EXPECT_TRUE(hub.fileRequests().empty());
}

} // namespace
} // namespace velmora
