/*
 * Uploads one audio file to a provider's OpenAI-style transcription endpoint and turns the answer
 * into a raw transcript or a SpeechError. A transcription checks the file's size, picks the form
 * options for the provider and model, sends them, and after certain HTTP 400 answers sends a
 * second, reduced form. Only a success answer reaches the converter. The members are set by the
 * constructor and only read afterwards, so one transcription leaves nothing behind for the next.
 */
#include "core/speech/OpenAITranscriptionEngine.h"

#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/RandomUUID.h"
#include "core/foundation/Url.h"
#include "core/http/BodyChangedError.h"
#include "core/http/CurlTransport.h"
#include "core/http/HTTP.h"
#include "core/http/MultipartForm.h"
#include "core/http/TransportError.h"
#include "core/models/ModelError.h"
#include "core/settings/Config.h"
#include "core/speech/LocalTranscript.h"
#include "core/speech/OpenAITranscript.h"
#include "core/speech/ScribeClient.h"
#include "core/speech/ScribeError.h"
#include "core/speech/SpeechError.h"

#include <sys/stat.h>

namespace velmora {

namespace {

constexpr std::string_view transcriptionsPath = "/v1/audio/transcriptions";
constexpr int badRequest = 400;

// The path added later starts with "/", so a base ending in "//" would otherwise give three
// slashes in a row. A text of slashes alone becomes empty.
std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The file part is named "audio." plus the checked extension: "Talk.MP3" goes out as "audio.mp3"
// with the type audio/mpeg. The extension rules are those of the ScribeClient uploads, so both
// engines describe a file alike.
MultipartForm uploadForm(const std::filesystem::path& audio, const TranscribeRequest& request,
                         const OpenAITranscriptionRequest& options) {
  const auto extension = ScribeClient::uploadExtension(audio);
  std::vector<MultipartForm::Part> parts{
      MultipartForm::File{"file", "audio." + extension, ScribeClient::mimeType(extension), audio},
      MultipartForm::Field{"model", request.model},
  };
  // fields() returns a new vector that lives until the loop ends; its order is kept behind the
  // file and model parts.
  for (auto& [name, value] : options.fields()) parts.push_back(MultipartForm::Field{name, value});
  // A language without a two-letter code is left to the provider to detect.
  const auto language = request.language ? LocalTranscript::iso639_1(*request.language) : std::nullopt;
  if (language) parts.push_back(MultipartForm::Field{"language", *language});
  return MultipartForm(std::move(parts), "velmora-" + randomUUID());
}

// The model cannot give what a transcript needs: final, not retried.
[[noreturn]] void failWithoutTimes(int status, const std::optional<std::string>& requestID,
                                   std::string description) {
  // Both ways to miss the times end here: an HTTP 400 that refuses the format, and a success
  // answer that holds none. The class and code are the same for both; the status and description
  // tell them apart.
  throw SpeechError::failed({ErrorClass::rejected, std::string(OpenAITranscriptionEngine::noTimesCode),
                             status, requestID, std::move(description)});
}

} // namespace

OpenAITranscriptionEngine::OpenAITranscriptionEngine(ModelProvider provider, std::string base, APIKey key,
                                                     std::shared_ptr<Transport> transport, RetryPolicy retry,
                                                     Sleeper sleeper, std::chrono::nanoseconds uploadTimeout,
                                                     std::int64_t maxUploadBytes)
    : provider_(provider), base_(withoutTrailingSlashes(std::move(base))), key_(std::move(key)),
      transport_(std::move(transport)), retry_(retry), sleeper_(std::move(sleeper)),
      uploadTimeout_(uploadTimeout), maxUploadBytes_(maxUploadBytes) {}

// The last two constructor arguments are left out, so the default time-out of 2700 seconds and the
// default limit of 25,000,000 bytes apply.
OpenAITranscriptionEngine OpenAITranscriptionEngine::live(const Config& config, ModelProvider provider,
                                                          const APIKey& key) {
  return OpenAITranscriptionEngine(provider, config.modelAPIBase(provider), key, CurlTransport::upload(),
                                   retryPolicy, Sleeper::task());
}

RawTranscript OpenAITranscriptionEngine::transcribe(const std::filesystem::path& audio,
                                                    const TranscribeRequest& request, const ProgressReporter&,
                                                    std::stop_token stop) {
  // Comes before any request, so an unreadable or oversized file fails without an upload.
  checkSize(audio);
  const auto options = OpenAITranscriptionRequest::options(provider_, request.model, request.keyterms);
  auto response = send(audio, request, options, stop);
  // A second upload is made only when its form would differ from the first. A refusal of the
  // response format is excluded, because the reduced form keeps that format and would meet the
  // same answer. Of the options built above, only those for OpenRouter set diarize or key terms,
  // so only its requests can enter this branch.
  if (response.status == badRequest && !OpenAITranscript::refusesTimes(response.body) &&
      (options.diarize || !options.keyterms.empty())) {
    Log::speech().info("{} refused diarize or keyterms; once more without them", pub(rawValue(provider_)));
    // Replaces the first answer, so everything below judges the second one alone. It passes
    // through send() again and so starts a new round of the retry policy.
    response = send(audio, request, options.withoutDiarizeOrKeyterms(), stop);
  }

  auto requestID = response.requestID();
  const auto display = std::string(displayName(provider_));
  if (!response.isSuccess()) {
    // The same test as above, now on the final answer: the reduced form can be refused for its
    // format too. Without this branch the caller would get a general model error instead of the
    // no-times code.
    if (response.status == badRequest && OpenAITranscript::refusesTimes(response.body))
      failWithoutTimes(badRequest, requestID,
                       display + " returned HTTP 400 (" + std::string(noTimesCode) + ")");
    throw SpeechError::fromModel(
        ModelError::fromResponse(provider_, response.status, response.body, std::move(requestID)));
  }

  // The size limit stays at its default of 256 MiB. The result holds either the document or a
  // Failure: noTimes ends under its own code, and what remains, unreadable, becomes a parse error.
  auto converted = OpenAITranscript::body(response.body, request.language);
  if (auto* body = std::get_if<std::string>(&converted)) return RawTranscript{std::move(*body), requestID};
  if (std::get<OpenAITranscript::Failure>(converted) == OpenAITranscript::Failure::noTimes)
    failWithoutTimes(response.status, requestID,
                     display + " gave no times (" + std::string(noTimesCode) + ")");
  throw SpeechError::fromModel(
      ModelError::parse(provider_, "transcript", "not a transcription", std::move(requestID)));
}

void OpenAITranscriptionEngine::checkSize(const std::filesystem::path& audio) const {
  struct stat attributes {};
  // stat() follows symbolic links, so the size checked is that of the target and not of the link.
  if (::stat(audio.c_str(), &attributes) != 0) throw SpeechError::io("cannot read the audio file");
  // Strictly larger: with the default limit 25,000,000 bytes pass and 25,000,001 are refused.
  // Status and request ID are empty because no request was made.
  if (static_cast<std::int64_t>(attributes.st_size) > maxUploadBytes_)
    throw SpeechError::failed(
        {ErrorClass::rejected, std::string(tooLargeCode), std::nullopt, std::nullopt,
         "the audio is larger than the " + std::string(displayName(provider_)) + " upload limit"});
}

// The base is checked at each send and not in the constructor, so an engine with a bad base can be
// built and fails at its first transcription.
std::string OpenAITranscriptionEngine::url() const {
  const auto address = base_ + std::string(transcriptionsPath);
  const auto parsed = Url::parse(address);
  // A setting that names no service is the user's to mend: reported, never
  // retried as if the network had failed.
  if (!parsed || !parsed->isHTTPService())
    throw SpeechError::failed({ErrorClass::rejected, std::string(ScribeError::invalidBaseURLCode),
                               std::nullopt, std::nullopt,
                               "invalid " + std::string(displayName(provider_)) + " base URL"});
  return address;
}

// The request is built before the try block, so an invalid base URL leaves as the SpeechError that
// url() threw. Each run of the lambda sends this same request object. Exceptions other than the
// three caught here, such as a cancellation, go on to the caller unchanged.
HTTPResponse OpenAITranscriptionEngine::send(const std::filesystem::path& audio,
                                             const TranscribeRequest& request,
                                             const OpenAITranscriptionRequest& options,
                                             std::stop_token stop) const {
  HTTPRequest upload;
  upload.method = "POST";
  upload.url = url();
  upload.headers = {{"Authorization", "Bearer " + key_.expose()},
                    {"Accept", "application/json"},
                    {"User-Agent", HTTP::userAgent}};
  upload.body = HTTPBody::multipart(uploadForm(audio, request, options));
  upload.timeout = uploadTimeout_;
  try {
    return retry_.send(sleeper_, stop, [&] { return transport_->send(upload, stop); });
  } catch (const TransportError& error) {
    throw SpeechError::fromModel(ModelError::fromTransport(error, provider_));
  } catch (const FileSystemError& error) {
    // The transport could not read the form's audio file.
    throw SpeechError::io(error.description());
  } catch (const BodyChangedError&) {
    throw SpeechError::audioChanged();
  }
}

} // namespace velmora
