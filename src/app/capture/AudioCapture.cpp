/*
 * Records the default microphone and the monitor of the default sink through two PulseAudio
 * streams and joins them into chunks on one queue. The microphone sets the pace: the computer's
 * sound is only buffered as it arrives, and each microphone fragment takes as many frames of it as
 * it has itself. Both streams are asked for at the microphone's rate, so their frames pair one to
 * one. Opening and closing hold the server's lock, and the Join the stream callbacks write to must
 * exist before the streams and outlast them.
 */
#include "app/capture/AudioCapture.h"

#include "app/capture/CaptureError.h"
#include "app/capture/PulseLibrary.h"
#include "app/capture/SoundServer.h"
#include "app/capture/SoundServerError.h"
#include "core/record/CaptureDevice.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

namespace velmora {

namespace {

// The computer's sound, as a stereo mixdown of the default sink.
constexpr int systemChannels = 2;
// How far the computer's sound may run ahead of the microphone before its
// oldest samples are dropped.
constexpr double systemLeadSeconds = 0.25;
// The delivery period asked of the server.
constexpr pa_usec_t fragmentMicros = 20'000;

struct SourceFormat {
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

// What an introspection call answers, and whether it has.
template <typename Value> struct Answer {
  const SoundServer* server = nullptr;
  bool answered = false;
  std::optional<Value> value;
};

template <typename Value> Answer<Value>& answerOf(void* userdata) {
  return *static_cast<Answer<Value>*>(userdata);
}

// The library calls this with the entry and then once more with a non-zero `eol`, negative on an
// error. Waking the waiter only at that last call means an unknown name ends as answered without a
// value.
void takeSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto& answer = answerOf<SourceFormat>(userdata);
  if (info && !answer.value) answer.value = SourceFormat{info->sample_spec.rate, info->sample_spec.channels};
  if (eol != 0 || !info) {
    answer.answered = true;
    answer.server->signal();
  }
}

void takeSinkMonitor(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto& answer = answerOf<std::string>(userdata);
  // The info is valid only during this call, so the name is copied.
  if (info && !answer.value && info->monitor_source_name)
    answer.value = std::string(info->monitor_source_name);
  if (eol != 0 || !info) {
    answer.answered = true;
    answer.server->signal();
  }
}

// With the lock held; absent when the server knows no such entity.
template <typename Value>
std::optional<Value> ask(const SoundServer& server, pa_operation* operation, Answer<Value>& answer) {
  if (!operation) throw SoundServerError(server.lastError());
  // The wait also ends when the connection drops, since no answer would come then. An answer
  // without a value is returned as absent; a missing answer throws.
  server.waitUntil([&] { return answer.answered || !server.connected(); });
  libpulse().pa_operation_unref(operation);
  if (!answer.answered) throw SoundServerError(server.lastError());
  return answer.value;
}

void appendSamples(std::vector<float>& into, const void* data, std::size_t bytes) {
  const std::size_t count = bytes / sizeof(float);
  const auto start = into.size();
  into.resize(start + count, 0.0F);
  // A hole in the stream (no data) is silence of its length.
  if (data) std::memcpy(into.data() + start, data, count * sizeof(float));
}

// Takes every fragment the stream holds; false when reading failed.
template <typename Take> void readAll(pa_stream* stream, Take take) {
  while (libpulse().pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means the buffer is empty, and then there is nothing to drop. A hole has a length
    // but null data; it is passed on and dropped like any fragment.
    if (libpulse().pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    take(data, bytes);
    // Until it is dropped, a fragment would be returned by the next peek again.
    libpulse().pa_stream_drop(stream);
  }
}

bool streamSettled(pa_stream_state_t state) {
  return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

} // namespace

// Pairs the two streams. Only the computer's sound is held back here; microphone samples leave in
// the chunk made from their own fragment.
struct AudioCapture::Join {
  std::shared_ptr<ChunkQueue> chunks;
  double rate = 0;
  int microphoneChannels = 0;
  // The computer's sound not yet joined, interleaved stereo.
  std::deque<float> system;

  void addSystem(const void* data, std::size_t bytes) {
    std::vector<float> samples;
    appendSamples(samples, data, bytes);
    system.insert(system.end(), samples.begin(), samples.end());
    // At 48000 Hz this is 12000 frames, or 24000 samples. Rounding to whole frames before
    // multiplying by the channels keeps the limit even, so trimming never swaps left and right.
    const auto most = static_cast<std::size_t>(rate * systemLeadSeconds) * systemChannels;
    if (system.size() > most)
      system.erase(system.begin(), system.begin() + static_cast<long>(system.size() - most));
  }

  void addMicrophone(const void* data, std::size_t bytes) {
    CapturedAudio chunk;
    CapturedAudio::Buffer microphone{microphoneChannels, {}};
    appendSamples(microphone.samples, data, bytes);
    // open() refuses a source without channels or rate, so neither division here meets a zero.
    const auto frames = microphone.samples.size() / static_cast<std::size_t>(microphoneChannels);
    // The first frame was taken this long ago.
    const auto span = static_cast<std::uint64_t>(static_cast<double>(frames) / rate * 1e9);
    // 960 frames at 48000 Hz span 20,000,000 ns, so that chunk is stamped 20 ms before now.
    chunk.hostTime = hostNanosNow() - std::min(span, hostNanosNow());

    // Starts as silence, so a shortfall needs no special case: 960 microphone frames want 1920
    // samples, and with 1600 waiting the last 320 stay zero.
    CapturedAudio::Buffer sound{systemChannels, std::vector<float>(frames * systemChannels, 0.0F)};
    const auto joined = std::min(sound.samples.size(), system.size());
    std::copy_n(system.begin(), joined, sound.samples.begin());
    system.erase(system.begin(), system.begin() + static_cast<long>(joined));

    // The microphone comes first, then the computer's sound.
    chunk.buffers = {std::move(microphone), std::move(sound)};
    chunks->push(std::move(chunk));
  }
};

namespace {

// With the lock held: a record stream on the source, delivering to `read`;
// null with the server's error code in `error` when it cannot be made.
pa_stream* openStream(const SoundServer& server, const std::string& source, pa_sample_spec spec,
                      pa_stream_request_cb_t read, AudioCapture::Join* join, int& error) {
  pa_stream* stream =
      libpulse().pa_stream_new(server.context(), std::string(CaptureDevice::name).c_str(), &spec, nullptr);
  if (!stream) {
    error = server.lastError();
    return nullptr;
  }
  // Set before connecting, because waitUntil() below depends on this signal to look at the state
  // again.
  libpulse().pa_stream_set_state_callback(
      stream, [](pa_stream*, void* self) { static_cast<const SoundServer*>(self)->signal(); },
      const_cast<SoundServer*>(&server));
  libpulse().pa_stream_set_read_callback(stream, read, join);
  pa_buffer_attr attributes{};
  // The largest value leaves the buffer's maximum to the server.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // For stereo floats at 48000 Hz, 20 ms is 960 frames of 8 bytes, or 7680 bytes.
  attributes.fragsize = static_cast<std::uint32_t>(libpulse().pa_usec_to_bytes(fragmentMicros, &spec));
  if (libpulse().pa_stream_connect_record(stream, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) == 0)
    server.waitUntil([&] { return streamSettled(libpulse().pa_stream_get_state(stream)); });
  // A refused connect skips the wait and fails this check too, so both failures share the cleanup
  // below.
  if (libpulse().pa_stream_get_state(stream) == PA_STREAM_READY) return stream;
  // Read before the cleanup calls, so that it is the error of the failed opening.
  error = server.lastError();
  libpulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
  libpulse().pa_stream_set_read_callback(stream, nullptr, nullptr);
  libpulse().pa_stream_unref(stream);
  return nullptr;
}

// A stream that fails after it was made (the server went away, or the
// device was removed) delivers nothing more: its reader is told at once
// instead of waiting for ever. Our own stop clears this before it disconnects.
void watchForLoss(pa_stream* stream, AudioCapture::Join* join) {
  libpulse().pa_stream_set_state_callback(
      stream,
      [](pa_stream* failing, void* join) {
        const auto state = libpulse().pa_stream_get_state(failing);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
          static_cast<AudioCapture::Join*>(join)->chunks->lose();
      },
      join);
}

// Takes the pointer by reference and clears it, so closing a stream twice, or one never opened,
// does nothing.
void closeStream(pa_stream*& stream) {
  if (!stream) return;
  libpulse().pa_stream_set_read_callback(stream, nullptr, nullptr);
  libpulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
  libpulse().pa_stream_disconnect(stream);
  libpulse().pa_stream_unref(stream);
  stream = nullptr;
}

} // namespace

AudioCapture::AudioCapture() {
  try {
    open();
  } catch (...) {
    // A throwing constructor gets no destructor call, and the streams are raw pointers, so what
    // open() had made is released here.
    stop();
    throw;
  }
}

AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::open() {
  server_ = std::make_unique<SoundServer>(std::string(CaptureDevice::name));
  // Held to the end of open(). Unwinding releases it before the constructor's handler calls
  // stop(), which takes it again.
  SoundServer::Lock lock(*server_);
  const auto defaults = server_->defaults();
  if (defaults.source.empty()) throw CaptureError::of(CaptureError::Kind::noMicrophone);
  Answer<SourceFormat> source{server_.get(), false, std::nullopt};
  const auto format = ask(*server_,
                          libpulse().pa_context_get_source_info_by_name(
                              server_->context(), defaults.source.c_str(), takeSource, &source),
                          source);
  if (!format || format->rate == 0 || format->channels == 0)
    throw CaptureError::of(CaptureError::Kind::noMicrophone);

  // Made before either stream, since both receive its address for their callbacks.
  join_ = std::make_unique<Join>(Join{chunks_, static_cast<double>(format->rate), format->channels, {}});
  sampleRate_ = format->rate;

  std::optional<std::string> monitor;
  if (!defaults.sink.empty()) {
    Answer<std::string> sink{server_.get(), false, std::nullopt};
    monitor = ask(*server_,
                  libpulse().pa_context_get_sink_info_by_name(server_->context(), defaults.sink.c_str(),
                                                              takeSinkMonitor, &sink),
                  sink);
  }
  // Covers a missing default sink, one the server does not know and one without a monitor.
  if (!monitor) throw CaptureError::of(CaptureError::Kind::noTap);
  int error = PA_OK;
  // Opened before the microphone, so sound can already be waiting when the first microphone
  // fragment arrives. The server converts the monitor to the rate and channels asked for here.
  tap_ = openStream(
      *server_, *monitor, {PA_SAMPLE_FLOAT32LE, format->rate, systemChannels},
      [](pa_stream* stream, std::size_t, void* join) {
        readAll(stream, [&](const void* data, std::size_t bytes) {
          static_cast<Join*>(join)->addSystem(data, bytes);
        });
      },
      join_.get(), error);
  if (!tap_) throw CaptureError::of(CaptureError::Kind::noTap);

  microphone_ = openStream(
      *server_, defaults.source, {PA_SAMPLE_FLOAT32LE, format->rate, format->channels},
      [](pa_stream* stream, std::size_t, void* join) {
        readAll(stream, [&](const void* data, std::size_t bytes) {
          static_cast<Join*>(join)->addMicrophone(data, bytes);
        });
      },
      join_.get(), error);
  if (!microphone_) throw CaptureError::status("pa_stream_connect_record", error);
  // Replaces the callback that openStream() waited on, so it may be set only once a stream is
  // ready.
  watchForLoss(tap_, join_.get());
  watchForLoss(microphone_, join_.get());
}

// May run more than once: after the first time the server is gone and only the queue is closed
// again.
void AudioCapture::stop() {
  if (server_) {
    {
      // The inner scope ends the lock before the server it refers to is destroyed.
      SoundServer::Lock lock(*server_);
      closeStream(microphone_);
      closeStream(tap_);
    }
    server_.reset();
  }
  // Closed last, when no stream is left to push another chunk.
  chunks_->close();
}

// Capture here makes only streams, which end with their connection to the server, so a crash
// leaves no device behind to count.
int AudioCapture::removeLeftovers() { return 0; }

// The monotonic clock does not jump when the wall clock is set, which keeps chunk times
// comparable.
std::uint64_t AudioCapture::hostNanosNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace velmora
