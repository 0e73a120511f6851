/*
 * Carries out the calls to the ElevenLabs HTTP service. A request gets its address from url() and
 * its key from headers(), runs through send(), which applies the retry policy and maps transport
 * and file errors to ScribeError, and then through successBody(), which lets only 2xx answers
 * pass. The JSON reads share getJSON() on top of that path. The balance combines the subscription
 * with two usage reads and falls back to the subscription alone when either is lacking.
 */
#include "core/speech/ScribeClient.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/RandomUUID.h"
#include "core/foundation/SerdeJSON.h"
#include "core/foundation/ServiceIdentifier.h"
#include "core/foundation/Url.h"
#include "core/http/CurlTransport.h"
#include "core/http/FormField.h"
#include "core/http/HTTP.h"
#include "core/http/MultipartForm.h"
#include "core/http/TransportError.h"
#include "core/settings/Config.h"
#include "core/speech/ScribeError.h"

#include <fcntl.h>

#include <algorithm>

namespace velmora {

namespace {

constexpr std::string_view transcribePath = "/v1/speech-to-text";
constexpr std::string_view transcriptsPath = "/v1/speech-to-text/transcripts/";
constexpr std::string_view subscriptionPath = "/v1/user/subscription";
constexpr std::string_view usagePath = "/v1/usage/character-stats";

// The endpoint paths above start with "/", so the base must not end in one.
std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The audio is read again by the transport; checking first gives a clear
// i/o failure instead of a failed upload, and runs again before each retry.
void checkReadable(const std::filesystem::path& audio) {
  try {
    // The temporary reader is destroyed at once; only whether its constructor throws matters.
    FileContentsReader(AT_FDCWD, audio.c_str(), FileContentsReader::anySize);
  } catch (const FileSystemError& error) {
    throw ScribeError::io(error.description());
  }
}

// Every upload asks for speakers and word times. The language goes out exactly as the request
// gives it, with no conversion to a two-letter code, and is left out when unset. Each key term is
// a part of its own under the repeated name "keyterms".
MultipartForm transcriptionForm(const std::filesystem::path& audio, const TranscribeRequest& request) {
  const auto extension = ScribeClient::uploadExtension(audio);
  std::vector<MultipartForm::Part> parts{
      MultipartForm::File{"file", "audio." + extension, ScribeClient::mimeType(extension), audio},
      MultipartForm::Field{"model_id", request.model},
      MultipartForm::Field{"diarize", "true"},
      MultipartForm::Field{"timestamps_granularity", "word"},
      MultipartForm::Field{"tag_audio_events", "false"},
  };
  if (request.language) parts.push_back(MultipartForm::Field{"language_code", *request.language});
  if (request.useSpeakerLibrary) parts.push_back(MultipartForm::Field{"use_speaker_library", "true"});
  for (const auto& term : request.keyterms) parts.push_back(MultipartForm::Field{"keyterms", term});
  return MultipartForm(std::move(parts), "velmora-" + randomUUID());
}

// A 2xx answer gives its body and request ID; any other status fails.
std::pair<std::string, std::optional<std::string>> successBody(const HTTPResponse& response) {
  if (!response.isSuccess())
    throw ScribeError::fromResponse(response.status, response.body, response.requestID());
  return {response.body, response.requestID()};
}

// The usage query takes milliseconds, although its parameter names end in "_unix": an instant of
// 1,700,000,000 seconds is sent as "1700000000000".
std::string unixMilliseconds(Timestamp instant) { return std::to_string(instant.milliseconds()); }

} // namespace

ScribeClient::ScribeClient(std::string base, APIKey key, std::shared_ptr<Transport> transport,
                           RetryPolicy retry, Sleeper sleeper, std::chrono::nanoseconds uploadTimeout)
    : base_(withoutTrailingSlashes(std::move(base))), key_(std::move(key)), transport_(std::move(transport)),
      retry_(retry), sleeper_(std::move(sleeper)), uploadTimeout_(uploadTimeout) {}

ScribeClient ScribeClient::live(const Config& config, const APIKey& key) {
  return ScribeClient(config.modelAPIBase(ModelProvider::elevenlabs), key, CurlTransport::upload(),
                      retryPolicy, Sleeper::task(), defaultUploadTimeout);
}

// Only the part after the last dot counts: "talk.tar.OGG" gives "ogg". "talk", "talk." and the dot
// file ".ogg" have no usable extension and give "bin", as does "talk.backup" with its six letters.
// The result becomes part of a file name in the form, which is why nothing but letters and digits
// may pass.
std::string ScribeClient::uploadExtension(const std::filesystem::path& audio) {
  auto extension = audio.extension().string();
  if (!extension.empty()) extension.erase(0, 1); // the dot
  const bool usable =
      !extension.empty() && extension.size() <= 5 &&
      std::all_of(extension.begin(), extension.end(), [](char c) { return asciiLetterOrDigit(c); });
  if (!usable) return "bin";
  return asciiLowercased(extension);
}

// The comparison is case-sensitive, so pass what uploadExtension() returned. Its "bin" matches no
// line and takes the last one.
std::string ScribeClient::mimeType(std::string_view extension) {
  if (extension == "ogg" || extension == "opus") return "audio/ogg";
  if (extension == "mp3") return "audio/mpeg";
  if (extension == "m4a") return "audio/mp4";
  if (extension == "wav") return "audio/wav";
  if (extension == "flac") return "audio/flac";
  return "application/octet-stream";
}

// A base that forms no http or https URL, or that carries a query or a
// fragment, is a setting to correct: nothing is sent.
std::string ScribeClient::url(std::string_view path, const std::vector<FormField>& query) const {
  const auto address = base_ + std::string(path);
  const auto parsed = Url::parse(address);
  if (!parsed || !parsed->isHTTPService()) throw ScribeError::invalidBaseURL();
  // The query is joined only after the check, since an address that already carries one would be
  // refused.
  return query.empty() ? address : address + "?" + FormField::urlEncoded(query);
}

HTTPHeaders ScribeClient::headers() const {
  return {{"xi-api-key", key_.expose()}, {"Accept", "application/json"}, {"User-Agent", HTTP::userAgent}};
}

// `before` runs inside the retried lambda and so again ahead of each attempt; an empty function
// means there is nothing to check. BodyChangedError has no handler here and goes on to the caller.
HTTPResponse ScribeClient::send(const HTTPRequest& request, const Before& before,
                                std::stop_token stop) const {
  try {
    return retry_.send(sleeper_, stop, [&] {
      if (before) before();
      return transport_->send(request, stop);
    });
  } catch (const TransportError& error) {
    throw ScribeError::fromTransport(error);
  } catch (const FileSystemError& error) {
    // The transport could not read the form's audio file.
    throw ScribeError::io(error.description());
  }
}

RawTranscript ScribeClient::transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                                       std::stop_token stop) const {
  HTTPRequest upload;
  upload.method = "POST";
  upload.url = url(transcribePath);
  upload.headers = headers();
  upload.body = HTTPBody::multipart(transcriptionForm(audio, request));
  upload.timeout = uploadTimeout_;
  // The lambda holds `audio` by reference, which works because send() is finished before this call
  // returns. The body is handed on unparsed.
  auto [body, requestID] = successBody(send(
      upload, [&] { checkReadable(audio); }, std::move(stop)));
  return RawTranscript{std::move(body), std::move(requestID)};
}

void ScribeClient::deleteTranscript(const std::string& id, std::stop_token stop) const {
  // The identifier is joined to the path without escaping, so it must be a single segment: a "/"
  // in it would address another resource.
  if (!isSafePathSegment(id))
    throw ScribeError::parse("transcript", "transcription_id has unexpected characters", std::nullopt);
  HTTPRequest request;
  request.method = "DELETE";
  request.url = url(std::string(transcriptsPath) + id);
  request.headers = headers();
  request.timeout = apiTimeout;
  // The returned body is dropped. The call is needed for its throw, without which a refused
  // deletion would look like a success.
  successBody(send(request, nullptr, std::move(stop)));
}

// The template can be defined here because its two users, subscription() and usage(), follow in
// the same file. The request's method is left at its default.
template <typename T>
T ScribeClient::getJSON(std::string_view path, const std::vector<FormField>& query, const std::string& what,
                        std::stop_token stop) const {
  HTTPRequest request;
  request.url = url(path, query);
  request.headers = headers();
  request.timeout = apiTimeout;
  const auto [body, requestID] = successBody(send(request, nullptr, std::move(stop)));
  try {
    // Decoding happens after send() has returned, so an answer of the wrong shape is not asked for
    // again. Whatever the decoder throws becomes a parse error that keeps the request ID.
    return SerdeJSON::decode<T>(body);
  } catch (...) {
    throw ScribeError::parse(what, describeDecodingError(std::current_exception()), requestID);
  }
}

Subscription ScribeClient::subscription(std::stop_token stop) const {
  return getJSON<Subscription>(subscriptionPath, {}, "subscription", std::move(stop));
}

Usage ScribeClient::usage(const std::string& metric, Timestamp start, Timestamp end,
                          std::stop_token stop) const {
  return getJSON<Usage>(usagePath,
                        {{"start_unix", unixMilliseconds(start)},
                         {"end_unix", unixMilliseconds(end)},
                         {"breakdown_type", "product_type"},
                         {"metric", metric},
                         {"aggregation_interval", "hour"}},
                        "usage", std::move(stop));
}

ScribeClient::KeyCheck ScribeClient::checkKey(Timestamp now, std::stop_token stop) const {
  KeyCheck check{subscription(stop)};
  try {
    // The figures are thrown away: the last 86,400 seconds, one day, are read only to learn
    // whether the key may read usage. Any ScribeError is noted, so a time-out appears as
    // "timeout", while a cancellation is not caught and ends the call.
    usage("credits", now - std::chrono::seconds(86'400), now, stop);
  } catch (const ScribeError& error) {
    check.usageRefusedCode = error.code();
  }
  return check;
}

std::optional<Balance> ScribeClient::balance(Timestamp now, std::stop_token stop) const {
  return balance(subscription(stop), now, stop);
}

// The second usage read runs even when the first failed, and the earliest failure is the one kept
// for the cancellation test and the log line.
std::optional<Balance> ScribeClient::balance(const Subscription& subscription, Timestamp now,
                                             std::stop_token stop) const {
  const auto start = Balance::periodStartFor(Balance::resetsAtOf(subscription), now);
  std::optional<Usage> credits;
  std::optional<Usage> minutes;
  std::exception_ptr failure;
  try {
    credits = usage("credits", start, now, stop);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    minutes = usage("minutes_used", start, now, stop);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // Both figures are needed. If only one was read, it is dropped and the estimate rests on the
  // subscription.
  if (credits && minutes)
    return Balance::estimate(subscription, Balance::sumUsage(*credits, *minutes, start), now);

  // `failure` is set here, because a usage value stays empty only when its read threw. A
  // cancellation kept in it must reach the caller and not end as a log line and an estimate.
  if (isCancellation(failure)) std::rethrow_exception(failure);
  const auto fields = ScribeFailureFields::of(failure);
  Log::scribe().error("usage endpoint failed (status {}, code {}, request id {}); estimating from the "
                      "subscription alone",
                      pub(fields.status), pub(fields.code), pub(fields.requestID));
  return Balance::estimate(subscription, std::nullopt, now);
}

} // namespace velmora
