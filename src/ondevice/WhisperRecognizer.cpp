#include "ondevice/WhisperRecognizer.h"

#include "ondevice/PackedSpeech.h"
#include "ondevice/SpeechAudio.h"
#include "ondevice/WhisperLibrary.h"
#include "ondevice/WhisperModelFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace velmora {

namespace {

// Ten minutes of speech at a time keep the recogniser's copy of the audio
// and its spectrogram at a few tens of megabytes, whatever the recording's
// length.
constexpr std::size_t partSamples = 600 * SpeechAudio::sampleRate;
// whisper.cpp skips input shorter than a second; shorter speech is padded
// with silence.
constexpr std::size_t shortestPiece = SpeechAudio::sampleRate + SpeechAudio::sampleRate / 10;

void silenceLibraryLog(const WhisperLibrary& whisper) {
  static std::once_flag once;
  std::call_once(once, [&] { whisper.whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr); });
}

// Whether `text` ends with the lead byte of a UTF-8 sequence and fewer of
// its continuation bytes than the lead byte announces.
bool endsIncomplete(std::string_view text) {
  std::size_t continuations = 0;
  for (auto at = text.rbegin(); at != text.rend() && continuations < 4; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    if ((byte & 0xc0) == 0x80) {
      ++continuations;
      continue;
    }
    const std::size_t needed = (byte & 0xe0) == 0xc0   ? 1
                               : (byte & 0xf0) == 0xe0 ? 2
                               : (byte & 0xf8) == 0xf0 ? 3
                                                       : 0;
    return continuations < needed;
  }
  return false;
}

// ggml's CPU code is a module per family of processors, beside the ggml
// library: the best one this processor can run is loaded, once. False when
// none can be.
bool loadProcessorCode(const WhisperLibrary& whisper) {
  static std::once_flag once;
  std::call_once(once, [&] {
    Dl_info library{};
    const auto* loader = reinterpret_cast<const void*>(whisper.ggml_backend_load_all_from_path);
    if (dladdr(loader, &library) != 0 && library.dli_fname) {
      whisper.ggml_backend_load_all_from_path(std::filesystem::path(library.dli_fname).parent_path().c_str());
    }
  });
  return whisper.ggml_backend_dev_count() > 0;
}

bool stopRequested(void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

// Temperature 0 with five fallbacks of 0.2 (whisper.cpp stops at 1.0), five
// candidates when sampling, the thresholds that decide a fallback, token
// times. whisper.cpp caps a window at half its text context (224 tokens)
// and has no first-token threshold and no clip times; its entropy threshold
// stands in for the compression-ratio one.
whisper_full_params decodingParameters(const WhisperLibrary& whisper,
                                       const std::optional<std::string>& language, std::stop_token& stop) {
  auto parameters = whisper.whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  parameters.translate = false;
  parameters.language = language ? language->c_str() : "auto";
  parameters.detect_language = false; // on, whisper.cpp would only detect
  // No prompt: no_context only drops the text of earlier calls; without a
  // text context each window is not prompted with the one before it either.
  parameters.no_context = true;
  parameters.n_max_text_ctx = 0;
  parameters.no_timestamps = false;
  parameters.token_timestamps = true;
  parameters.print_special = false;
  parameters.print_progress = false;
  parameters.print_realtime = false;
  parameters.print_timestamps = false;
  parameters.temperature = 0.0f;
  parameters.temperature_inc = 0.2f;
  parameters.greedy.best_of = 5;
  parameters.max_initial_ts = 0.0f;
  parameters.suppress_blank = false;
  parameters.suppress_nst = false;
  parameters.entropy_thold = 2.4f;
  parameters.logprob_thold = -1.0f;
  parameters.no_speech_thold = 0.6f;
  parameters.initial_prompt = nullptr;
  parameters.prompt_tokens = nullptr;
  parameters.prompt_n_tokens = 0;
  parameters.abort_callback = stopRequested;
  parameters.abort_callback_user_data = &stop;
  return parameters;
}

} // namespace

std::unique_ptr<WhisperRecognizer> WhisperRecognizer::load(const std::filesystem::path& model,
                                                           const std::filesystem::path& voiceActivityModel,
                                                           std::optional<int> threads) {
  const auto& whisper = WhisperLibrary::loaded();
  silenceLibraryLog(whisper);
  if (!loadProcessorCode(whisper)) return nullptr;
  auto parameters = whisper.whisper_context_default_params();
  parameters.use_gpu = false;
  // whisper.cpp aborts on some malformed files and keeps the memory of a
  // model that fails halfway through loading: only a file whose layout has
  // been checked is loaded, once.
  if (!WhisperModelFile::isLoadable(model)) return nullptr;
  auto* context = whisper.whisper_init_from_file_with_params(model.c_str(), parameters);
  if (!context) return nullptr;
  auto voiceActivity = VoiceActivity::load(voiceActivityModel);
  if (!voiceActivity) {
    whisper.whisper_free(context);
    return nullptr;
  }
  return std::unique_ptr<WhisperRecognizer>(
      new WhisperRecognizer(context, std::move(voiceActivity), threads));
}

WhisperRecognizer::~WhisperRecognizer() { WhisperLibrary::loaded().whisper_free(context_); }

std::optional<WhisperRecognizer::Recognition>
WhisperRecognizer::recognize(std::span<const float> samples, const std::optional<std::string>& language,
                             std::stop_token stop) {
  const auto speech = voiceActivity_->speech(samples, stop);
  if (stop.stop_requested()) return std::nullopt;
  Recognition recognition;
  for (const auto& part : PackedSpeech::pack(samples, speech, partSamples)) {
    if (!decode(part, language, stop, recognition)) return std::nullopt;
  }
  return recognition;
}

bool WhisperRecognizer::decode(const PackedSpeech& part, const std::optional<std::string>& language,
                               std::stop_token& stop, Recognition& recognition) {
  // whisper.cpp decodes a whole window and may time tokens past the audio
  // it was given; the packing maps those to the end of the last stretch.
  const auto at = [&](std::int64_t hundredths) {
    return part.recordingTime(static_cast<double>(hundredths) / 100);
  };
  std::span<const float> piece = part.samples();
  std::vector<float> padded;
  if (piece.size() < shortestPiece) {
    padded.assign(piece.begin(), piece.end());
    padded.resize(shortestPiece, 0.0f);
    piece = padded;
  }
  const auto& whisper = WhisperLibrary::loaded();
  auto parameters = decodingParameters(whisper, language, stop);
  if (threads_) parameters.n_threads = *threads_;
  if (whisper.whisper_full(context_, parameters, piece.data(), static_cast<int>(piece.size())) != 0)
    return false;

  const char* decodedIn = whisper.whisper_lang_str(whisper.whisper_full_lang_id(context_));
  if (!recognition.language && decodedIn) recognition.language = decodedIn;
  const auto endOfText = whisper.whisper_token_eot(context_);
  for (int segment = 0; segment < whisper.whisper_full_n_segments(context_); ++segment) {
    for (int token = 0; token < whisper.whisper_full_n_tokens(context_, segment); ++token) {
      const auto data = whisper.whisper_full_get_token_data(context_, segment, token);
      // Special tokens (timestamps, language, task) follow the end of text.
      if (data.id >= endOfText) continue;
      appendToken(recognition.words,
                  {whisper.whisper_full_get_token_text(context_, segment, token), at(data.t0), at(data.t1)});
    }
  }
  return true;
}

void WhisperRecognizer::appendToken(std::vector<RecognizedWord>& words, RecognizedWord token) {
  if (words.empty() || !endsIncomplete(words.back().text)) {
    words.push_back(std::move(token));
    return;
  }
  words.back().text += token.text;
  words.back().end = token.end;
}

} // namespace velmora
