/*
 * Decodes a transcript document from the top down. parseTranscript() parses the text, the
 * response's fromJson reads the outer object, and the one for Word reads the elements of "words".
 * A failure at any of these levels surfaces in parseTranscript() as a single ScribeError.
 */
#include "core/speech/TranscriptResponse.h"

#include "core/foundation/DecodingError.h"
#include "core/foundation/JsonReader.h"
#include "core/speech/ScribeError.h"

namespace velmora {

namespace {

WordKind wordKind(const std::string& type) {
  if (type == "word") return WordKind::word;
  if (type == "spacing") return WordKind::spacing;
  if (type == "audio_event") return WordKind::audioEvent;
  // An unknown type is kept as an element with its text instead of failing the whole transcript.
  return WordKind::other;
}

} // namespace

Word fromJson(const JsonReader& reader, JsonType<Word>) {
  Word word;
  word.text = reader.required<std::string>("text");
  word.kind = wordKind(reader.required<std::string>("type"));
  word.logprob = reader.optional<double>("logprob");
  word.start = reader.optional<double>("start");
  word.end = reader.optional<double>("end");
  word.speakerID = reader.optional<std::string>("speaker_id");
  return word;
}

TranscriptResponse fromJson(const JsonReader& reader, JsonType<TranscriptResponse>) {
  TranscriptResponse response;
  response.languageCode = reader.optional<std::string>("language_code");
  response.languageProbability = reader.optional<double>("language_probability");
  if (reader.contains("text")) response.text = reader.required<std::string>("text");
  // The one required key here: a single element without "text" or "type" fails the whole response.
  response.words = reader.required<std::vector<Word>>("words");
  response.transcriptionID = reader.optional<std::string>("transcription_id");
  response.audioDurationSecs = reader.optional<double>("audio_duration_secs");
  return response;
}

TranscriptResponse parseTranscript(std::string_view body, const std::optional<std::string>& requestID) {
  try {
    return JsonReader::parse(body).as<TranscriptResponse>();
  } catch (...) {
    // std::current_exception() gives the decoding failure only while this handler runs, so its
    // text is taken here.
    throw ScribeError::parse("transcript", describeDecodingError(std::current_exception()), requestID);
  }
}

} // namespace velmora
