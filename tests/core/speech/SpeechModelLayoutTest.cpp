/*
 * Checks the mapping from a model id to the places its files come from and go to. An id is first
 * accepted or refused by its spelling; an accepted one yields a layout whose whisper file, folder
 * and list name derive from the id. The models for speaker segmentation, speaker embedding and
 * voice activity have fixed paths that can be asked for without a layout.
 */
#include "core/speech/SpeechModelLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(SpeechModelLayoutTest, AcceptsOnlyIdsOfAWhisperFamilyMadeOfLettersDigitsAndFewMarks) {
  // The id has to begin with a family name, so "my-large-v3" and "xlarge" fail although they
  // contain one, and "Tiny" fails on its case. Because the id becomes part of a path, slashes are
  // refused. Accented letters, a combining accent and a superscript digit pass after the family
  // name; a symbol such as U+2603 does not.
  const std::vector<std::pair<std::string, bool>> table{
      {"", false},
      {".tiny", false},
      {"tiny", true},
      {"tiny model", false},
      {"tiny/../../etc", false},
      {"tiny:1", false},
      {"Tiny", false},
      {"my-large-v3", false},
      {"xlarge", false},
      {"large-v3-v20240930_turbo", true},
      {"large-v3-turbo-q5_0", true},
      {"medium.en", true},
      {"medium\u00E9t\u00E9", true},
      {"\u00E9large", false},
      {"tiny\u0301", true},
      {"tiny\u00B2", true},
      {"tiny\u2603", false},
      {"base\t", false},
  };
  for (const auto& [id, accepted] : table)
    EXPECT_EQ(SpeechModelLayout::forModel(id).has_value(), accepted) << "\"" << id << "\"";
}

TEST(SpeechModelLayoutTest, EveryCatalogueIdGetsItsWhisperCppFile) {
  // The date part is dropped, `_turbo` becomes `-turbo` and a size suffix selects a q5_0 file. An
  // id without a special rule is used as it stands: "medium.en" gives "ggml-medium.en.bin".
  const std::vector<std::pair<std::string, std::string>> table{
      {"large-v3-v20240930_turbo", "ggml-large-v3-turbo.bin"},
      {"large-v3-v20240930_turbo_632MB", "ggml-large-v3-turbo-q5_0.bin"},
      {"large-v3-v20240930", "ggml-large-v3.bin"},
      {"large-v3-v20240930_626MB", "ggml-large-v3-q5_0.bin"},
      {"large-v3_turbo", "ggml-large-v3-turbo.bin"},
      {"large-v3", "ggml-large-v3.bin"},
      {"large-v2_turbo", "ggml-large-v2-q5_0.bin"},
      {"large-v2", "ggml-large-v2.bin"},
      {"medium", "ggml-medium.bin"},
      {"small", "ggml-small.bin"},
      {"base", "ggml-base.bin"},
      {"tiny", "ggml-tiny.bin"},
      {"medium.en", "ggml-medium.en.bin"},
      {"large-v3-turbo-q8_0", "ggml-large-v3-turbo-q8_0.bin"},
  };
  for (const auto& [id, file] : table) {
    const auto layout = SpeechModelLayout::forModel(id);
    ASSERT_TRUE(layout) << id;
    // The whisper source has to come first in the list, since it is looked up by position here.
    EXPECT_EQ(layout->sources().front().only, std::set<std::string>{file}) << id;
    // The folder keeps the full id, so two ids that share a file name, such as both turbo
    // spellings of large-v3, still have separate paths.
    EXPECT_EQ(layout->recognizerModel(), "whisper/" + id + "/" + file);
  }
}

TEST(SpeechModelLayoutTest, NamesFoldersListAndSources) {
  const auto layout = SpeechModelLayout::forModel("large-v3-v20240930_turbo");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->modelID(), "large-v3-v20240930_turbo");
  EXPECT_EQ(layout->whisperFolder(), "whisper/large-v3-v20240930_turbo");
  EXPECT_EQ(layout->listFile(), "large-v3-v20240930_turbo.files.json");

  using Source = SpeechModelLayout::Source;
  // Compared as a whole, order included. The silero file is fetched from `onnx`, but that part is
  // not repeated in its local path, as the voice activity path below confirms.
  const std::vector<Source> sources{
      {"ggerganov/whisper.cpp", "", std::set<std::string>{"ggml-large-v3-turbo.bin"},
       "whisper/large-v3-v20240930_turbo"},
      {"csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "", std::set<std::string>{"model.onnx"},
       "sherpa-onnx/pyannote-segmentation-3-0"},
      {"csukuangfj/speaker-embedding-models", "",
       std::set<std::string>{"3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx"},
       "sherpa-onnx/speaker-embedding"},
      {"onnx-community/silero-vad", "onnx", std::set<std::string>{"model.onnx"}, "sherpa-onnx/silero-vad"},
  };
  EXPECT_EQ(layout->sources(), sources);
  EXPECT_EQ(SpeechModelLayout::segmentationModel(), "sherpa-onnx/pyannote-segmentation-3-0/model.onnx");
  EXPECT_EQ(SpeechModelLayout::embeddingModel(),
            "sherpa-onnx/speaker-embedding/3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx");
  EXPECT_EQ(SpeechModelLayout::voiceActivityModel(), "sherpa-onnx/silero-vad/model.onnx");
  // The speaker folder has to be a single path component.
  EXPECT_EQ(SpeechModelLayout::speakerFolder.find('/'), std::string_view::npos);
}

} // namespace
} // namespace velmora
