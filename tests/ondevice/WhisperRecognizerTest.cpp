/*
 * Runs the on-device recogniser on a tiny whisper model that is written afresh for each fixture
 * test, with test::sileroModel finding the speech. Samples go in as 16 kHz floats and come back as
 * words with times in seconds; a stopped run gives nullopt instead. Around that path the tests
 * check how windows are spent, which processor code ggml loaded, that forked children can work
 * after an inference, and that damaged model files are refused. The token test needs no model: it
 * feeds pieces to appendToken and follows them through LocalTranscript and parseTranscript.
 */
#include "ondevice/WhisperRecognizer.h"

#include "SpeechFixtures.h"
#include "core/speech/TranscriptResponse.h"
#include "ondevice/ChildProcessCheck.h"
#include "ondevice/SpeakerDiarizer.h"
#include "support/TempDir.h"

#include "support/WhisperModelWriter.h"

#include <ggml-backend.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include <unistd.h>

namespace velmora {
namespace {

class WhisperRecognizerTest : public ::testing::Test {
protected:
  void SetUp() override { test::writeTinyWhisperModel(model); }

  std::unique_ptr<WhisperRecognizer> load() const {
    return WhisperRecognizer::load(model, test::sileroModel);
  }

  // Has to stay above `model`, whose initialiser uses it: members are initialised in the order
  // they are declared.
  test::TempDir dir;
  std::filesystem::path model = dir / "ggml-tiny.bin";
};

TEST_F(WhisperRecognizerTest, DecodesSpeechInTheLanguageAskedFor) {
  const auto recognizer = load();
  ASSERT_TRUE(recognizer);
  const auto samples =
      test::speechSamples(dir.path(), "Hello there, this is a short test of the recogniser.", 2);
  const auto recognition = recognizer->recognize(samples, "cs", {});
  ASSERT_TRUE(recognition);
  EXPECT_EQ(recognition->language, "cs");
  const double length = static_cast<double>(samples.size()) / 16'000;
  for (const auto& word : recognition->words) {
    // The speech starts no earlier than 2 s because of the padding, so 1.5 leaves half a second of
    // slack. Times counted from the start of the detected speech would begin near 0 and fail.
    EXPECT_GE(word.start, 1.5) << "times count from the start of the audio";
    EXPECT_LE(word.end, length);
  }
}

// Each window of the test model decodes the same number of words, which
// tells how many windows the recogniser spent.
TEST_F(WhisperRecognizerTest, SpeechApartInTheRecordingSharesAWindow) {
  const auto recognizer = load();
  ASSERT_TRUE(recognizer);
  auto samples = test::speechSamples(dir.path(), "Good morning, this is the first part.", 1);
  const double silenceStart = static_cast<double>(samples.size()) / 16'000;
  // 40 s of silence is more than whisper's 30 s window, so the two parts can share one only if the
  // silence between them is left out. The second call to speechSamples reuses the same scratch
  // folder, which is harmless because the first samples are already in memory.
  samples.resize(samples.size() + 40 * 16'000, 0.0f);
  const double silenceEnd = static_cast<double>(samples.size()) / 16'000;
  const auto second = test::speechSamples(dir.path(), "And here, much later, is the second part.", 1);
  samples.insert(samples.end(), second.begin(), second.end());

  const auto recognition = recognizer->recognize(samples, "en", {});
  ASSERT_TRUE(recognition);
  ASSERT_EQ(recognition->words.size(), static_cast<std::size_t>(test::tinyModelTokens)) << "one window";
  for (const auto& word : recognition->words) {
    // Leaving out the silence shifts the second part, so its times have to be mapped back. With a
    // first part of 4 s the silence runs from 4 to 44 s, and a word of the second part must start
    // at 44 s or later, not just after 4.
    EXPECT_FALSE(word.start > silenceStart && word.start < silenceEnd)
        << word.start << " lies in the silence";
    EXPECT_LE(word.start, word.end);
  }
  EXPECT_EQ(recognition->words.front().text, test::whisperModelToken(0));
}

// ggml's processor code comes as one module per family of processors: the
// one loaded must use what this processor offers.
TEST_F(WhisperRecognizerTest, RunsTheProcessorCodeBuiltForThisProcessor) {
  // The recogniser itself is dropped at once; loading it is what makes ggml register its processor
  // backend, which the lookup below relies on.
  ASSERT_TRUE(load());
  auto* cpu = ggml_backend_reg_by_name("CPU");
  ASSERT_NE(cpu, nullptr) << "a processor module is loaded";
  // Backend modules hand out optional functions by name as untyped pointers, so the cast has to
  // match the signature ggml declares for this one.
  const auto features = reinterpret_cast<ggml_backend_get_features_t>(
      ggml_backend_reg_get_proc_address(cpu, "ggml_backend_get_features"));
  ASSERT_NE(features, nullptr);
  std::set<std::string> used;
  // The list has no length: an entry with a null name ends it.
  for (auto* feature = features(cpu); feature->name; ++feature) used.insert(feature->name);
  __builtin_cpu_init();
  const std::vector<std::pair<const char*, bool>> offered{
      {"AVX", __builtin_cpu_supports("avx")},
      {"AVX2", __builtin_cpu_supports("avx2")},
      {"FMA", __builtin_cpu_supports("fma")},
      {"AVX512", __builtin_cpu_supports("avx512f")},
  };
  for (const auto& [name, here] : offered) {
    // Checked in one direction only: a feature the processor has must be in use, while one it
    // lacks passes whatever the module reports.
    EXPECT_TRUE(!here || used.contains(name)) << name;
  }
}

TEST_F(WhisperRecognizerTest, SilenceGivesNoResult) {
  const auto recognizer = load();
  ASSERT_TRUE(recognizer);
  const auto recognition = recognizer->recognize(std::vector<float>(3 * 16'000, 0.0f), std::nullopt, {});
  // Silence is a success without words, unlike the nullopt of a stopped run, so callers can tell
  // the two apart. No language is reported either, although nullopt left the choice to the
  // recogniser.
  ASSERT_TRUE(recognition);
  EXPECT_TRUE(recognition->words.empty());
  EXPECT_EQ(recognition->language, std::nullopt);
}

TEST_F(WhisperRecognizerTest, StopsWithinAMomentWhenAsked) {
  const auto recognizer = load();
  ASSERT_TRUE(recognizer);
  std::string text;
  // The text is long because recognition has to outlast the 300 ms below: a run that finished
  // first would return a result and fail the test.
  for (int sentence = 0; sentence < 12; ++sentence) text += "This sentence is said again and again. ";
  const auto samples = test::speechSamples(dir.path(), text, 1);
  std::stop_source stop;
  // Declared after `stop`, so it is joined before the stop source it refers to is destroyed.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  EXPECT_FALSE(recognizer->recognize(samples, "en", stop.get_token()));
}

// ggml's worker threads are a thread pool that outlives an inference, and a
// forked child has none of its threads: work in a child, the model checks
// among it, must not wait for them, and the parent goes on as before.
TEST_F(WhisperRecognizerTest, ChildProcessesWorkAfterInferenceOnSeveralThreads) {
  const auto samples = test::speechSamples(dir.path(), "Good morning, this is a test on several threads.", 1);
  // Loads a new recogniser with four threads on each call, so parent and child go through the
  // whole path from file to words. Any failure becomes an empty list.
  const auto decode = [&] {
    const auto recognizer = WhisperRecognizer::load(model, test::sileroModel, 4);
    const auto recognition = recognizer ? recognizer->recognize(samples, "en", {}) : std::nullopt;
    return recognition ? recognition->words : std::vector<RecognizedWord>{};
  };
  const auto words = decode();
  // Rules out the empty list first: otherwise a parent and a child that both failed would compare
  // as equal below.
  ASSERT_EQ(words.size(), static_cast<std::size_t>(test::tinyModelTokens));

  EXPECT_TRUE(succeedsInChildProcess([&] {
    alarm(60); // ends a child that waits for threads it does not have
    // The child compares with its own copy of the parent's words, inherited through the fork.
    return decode() == words;
  })) << "the child decodes as the parent did";

  const auto voiceActivityModel = dir / "copy of silero.onnx";
  std::filesystem::copy_file(test::sileroModel, voiceActivityModel);
  // The copy must count as untried although decode() has already used the same model under its own
  // path; only then does the check after loading show that this load made the trial.
  ASSERT_FALSE(triedBefore({voiceActivityModel}));
  const auto voiceActivity = VoiceActivity::load(voiceActivityModel);
  ASSERT_TRUE(voiceActivity);
  EXPECT_TRUE(triedBefore({voiceActivityModel})) << "made in a child first";
  EXPECT_FALSE(voiceActivity->speech(samples, {}).empty());
  test::writeFile(dir / "segmentation.onnx", "not an onnx model");
  test::writeFile(dir / "embedding.onnx", "not an onnx model");
  EXPECT_FALSE(SpeakerDiarizer::load(dir / "segmentation.onnx", dir / "embedding.onnx"));

  EXPECT_EQ(decode(), words) << "the parent decodes as before";
}

// The model is loaded in this process, once: a file that whisper.cpp would
// abort on, or allocate for beyond its size, must be refused before.
TEST_F(WhisperRecognizerTest, ABrokenModelDoesNotLoad) {
  // Read before the loop below overwrites the file, so that each case damages an intact model and
  // not the one before it.
  const auto good = test::readFile(model);
  // Overwrites four bytes in a copy and keeps the length, so only the number at that offset is
  // wrong.
  const auto withNumber = [&](std::size_t offset, std::int32_t number) {
    auto bytes = good;
    std::memcpy(bytes.data() + offset, &number, sizeof number);
    return bytes;
  };
  // A tensor's header: dimensions, name length, type, the extents, the name.
  const auto header = [&](const std::string& name, int dimensions) {
    // Steps back from the name to the start of the header: three 32-bit numbers and one more for
    // each extent. That is 20 bytes for two dimensions and 16 for one.
    return good.find(name) - 12 - 4 * static_cast<std::size_t>(dimensions);
  };
  const auto firstTensor = header("encoder.positional_embedding", 2);
  const auto lastTensor = header("decoder.blocks.0.cross_attn.out.bias", 1);
  // The fixed offsets count from the start of the file, where a four-byte magic comes first: 4 is
  // the vocabulary size, 8 the audio context, 28 the decoder's width, 44 the file type and 48 the
  // number of mel filters. Within a tensor's header, 4 is the name length, 8 the type and 12 the
  // first extent. The two cuts at a header end the file exactly between tensors, so what remains
  // is well formed but incomplete.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"not a model", "not a model"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"a vocabulary of two billion tokens", withNumber(4, 0x7fffffff)},
      {"an audio context beyond the file", withNumber(8, 1 << 30)},
      {"decoder wider than the encoder", withNumber(28, 32)},
      {"a file type ggml does not know", withNumber(44, 5)},
      {"mel filters beyond the file", withNumber(48, 1 << 28)},
      {"no tensors at all", good.substr(0, firstTensor)},
      {"a tensor of five dimensions", withNumber(firstTensor, 5)},
      {"a name longer than the file", withNumber(firstTensor + 4, 0x7fffffff)},
      {"a tensor of another type", withNumber(firstTensor + 8, 1)},
      {"an extent that overflows", withNumber(firstTensor + 12, 0x7fffffff)},
      {"the last tensor missing", good.substr(0, lastTensor)},
      {"bytes after the last tensor", good + "more"},
  };
  for (const auto& [name, bytes] : cases) {
    test::writeFile(model, bytes);
    EXPECT_FALSE(load()) << name;
  }
  EXPECT_FALSE(WhisperRecognizer::load(dir / "missing.bin", test::sileroModel));
}

TEST_F(WhisperRecognizerTest, ABrokenVoiceActivityModelDoesNotLoad) {
  test::writeFile(dir / "broken.onnx", "not a model");
  // The whisper model from SetUp is intact, so the refusal can only come from the voice activity
  // model.
  EXPECT_FALSE(WhisperRecognizer::load(model, dir / "broken.onnx"));
}

// whisper.cpp's tokens are pieces of bytes: a character of several bytes can
// arrive split over two or three tokens, which must not become words of their
// own (each would read as U+FFFD).
TEST(WhisperRecognizerTokens, ACharacterSplitOverTokensStaysWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases{
      {"two bytes then one of three, then a whole character",
       {" \xe6\x9d", "\xb1", "\xe4\xba\xac"},
       "\xe6\x9d\xb1\xe4\xba\xac",
       {"\xe6\x9d\xb1", "\xe4\xba\xac"}},
      {"one byte at a time",
       {" \xf0", "\x9f", "\x98", "\x80", " ok"},
       "\xf0\x9f\x98\x80 ok",
       {"\xf0\x9f\x98\x80", "ok"}},
      {"whole tokens stay words", {" Hello", " world", "!"}, "Hello world!", {"Hello", "world", "!"}},
  };
  for (const auto& row : cases) {
    std::vector<RecognizedWord> words;
    for (std::size_t index = 0; index < row.tokens.size(); ++index) {
      const auto start = static_cast<double>(index);
      // Each token gets half a second from its own index, so token 2 spans 2.0 to 2.5.
      WhisperRecognizer::appendToken(words, {row.tokens[index], start, start + 0.5});
    }
    const auto transcript = parseTranscript(LocalTranscript::body(words, {}, "ja", 10), std::nullopt);
    EXPECT_EQ(transcript.text, row.text) << row.name;
    std::vector<std::string> texts;
    for (const auto& word : transcript.words) {
      // The transcript can hold entries of other kinds between the words; only the words are
      // compared.
      if (word.kind == WordKind::word) texts.push_back(word.text);
    }
    EXPECT_EQ(texts, row.words) << row.name;
  }

  std::vector<RecognizedWord> words;
  // The pieces span 1.0 to 1.5 and 2.0 to 2.5. The joined word keeps the start and the leading
  // space of the first, and the gap between them does not split it.
  for (const auto& [text, start] : {std::pair{" \xe6\x9d", 1.0}, {"\xb1", 2.0}}) {
    WhisperRecognizer::appendToken(words, {text, start, start + 0.5});
  }
  EXPECT_EQ(words, (std::vector<RecognizedWord>{{" \xe6\x9d\xb1", 1.0, 2.5}}))
      << "the joined word ends where its last piece does";
}

} // namespace
} // namespace velmora
