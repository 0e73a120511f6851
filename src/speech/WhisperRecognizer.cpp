#include "speech/WhisperRecognizer.h"

#include "speech/ChildProcessCheck.h"
#include "speech/SpeechAudio.h"

#include <whisper.h>

#include <algorithm>
#include <mutex>

namespace velmora {

namespace {

constexpr std::size_t windowSamples = 30 * SpeechAudio::sampleRate;
// whisper.cpp skips input shorter than a second; shorter speech is padded
// with silence.
constexpr std::size_t shortestPiece = SpeechAudio::sampleRate + SpeechAudio::sampleRate / 10;

void silenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr); });
}

bool stopRequested(void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

// Temperature 0 with five fallbacks of 0.2 (whisper.cpp stops at 1.0), five
// candidates when sampling, the thresholds that decide a fallback, token
// times. whisper.cpp caps a window at half its text context (224 tokens)
// and has no first-token threshold and no clip times; its entropy threshold
// stands in for the compression-ratio one.
whisper_full_params decodingParameters(const std::optional<std::string>& language, std::stop_token& stop) {
  auto parameters = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  parameters.translate = false;
  parameters.language = language ? language->c_str() : "auto";
  parameters.detect_language = false; // on, whisper.cpp would only detect
  parameters.no_context = true;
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
                                                           const std::filesystem::path& voiceActivityModel) {
  silenceLibraryLog();
  auto parameters = whisper_context_default_params();
  parameters.use_gpu = false;
  // whisper.cpp keeps the memory of a model that fails halfway through
  // loading, and aborts on some malformed files: only a model that loads in
  // a child process is loaded here.
  auto* context = createTriedInChildProcess(
      {model}, [&] { return whisper_init_from_file_with_params(model.c_str(), parameters); }, whisper_free);
  if (!context) return nullptr;
  auto voiceActivity = VoiceActivity::load(voiceActivityModel);
  if (!voiceActivity) {
    whisper_free(context);
    return nullptr;
  }
  return std::unique_ptr<WhisperRecognizer>(new WhisperRecognizer(context, std::move(voiceActivity)));
}

WhisperRecognizer::~WhisperRecognizer() { whisper_free(context_); }

std::optional<WhisperRecognizer::Recognition>
WhisperRecognizer::recognize(std::span<const float> samples, const std::optional<std::string>& language,
                             std::stop_token stop) {
  const auto speech = voiceActivity_->speech(samples, stop);
  if (stop.stop_requested()) return std::nullopt;
  Recognition recognition;
  for (const auto& piece : VoiceActivity::pieces(speech, windowSamples)) {
    const auto offset = static_cast<double>(piece.start) / SpeechAudio::sampleRate;
    if (!decode(samples.subspan(piece.start, piece.length()), offset, language, stop, recognition)) {
      return std::nullopt;
    }
  }
  return recognition;
}

bool WhisperRecognizer::decode(std::span<const float> piece, double offset,
                               const std::optional<std::string>& language, std::stop_token& stop,
                               Recognition& recognition) {
  // whisper.cpp decodes a whole window and may time tokens past the audio
  // it was given.
  const double pieceEnd = static_cast<double>(piece.size()) / SpeechAudio::sampleRate;
  const auto at = [&](std::int64_t hundredths) {
    return offset + std::min(static_cast<double>(hundredths) / 100, pieceEnd);
  };
  std::vector<float> padded;
  if (piece.size() < shortestPiece) {
    padded.assign(piece.begin(), piece.end());
    padded.resize(shortestPiece, 0.0f);
    piece = padded;
  }
  const auto parameters = decodingParameters(language, stop);
  if (whisper_full(context_, parameters, piece.data(), static_cast<int>(piece.size())) != 0) return false;

  const char* decodedIn = whisper_lang_str(whisper_full_lang_id(context_));
  if (!recognition.language && decodedIn) recognition.language = decodedIn;
  const auto endOfText = whisper_token_eot(context_);
  for (int segment = 0; segment < whisper_full_n_segments(context_); ++segment) {
    for (int token = 0; token < whisper_full_n_tokens(context_, segment); ++token) {
      const auto data = whisper_full_get_token_data(context_, segment, token);
      // Special tokens (timestamps, language, task) follow the end of text.
      if (data.id >= endOfText) continue;
      recognition.words.push_back(
          {whisper_full_get_token_text(context_, segment, token), at(data.t0), at(data.t1)});
    }
  }
  return true;
}

} // namespace velmora
