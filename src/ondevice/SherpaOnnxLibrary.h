#pragma once

#include "core/foundation/SharedLibrary.h"
#include "ondevice/SherpaOnnx.h"

namespace velmora {

// Every function of the sherpa-onnx C API that the on-device engine calls.
#define VELMORA_SHERPA_ONNX_FUNCTIONS(FUNCTION)                                                              \
  FUNCTION(SherpaOnnxGetVersionStr)                                                                          \
  FUNCTION(SherpaOnnxCreateVoiceActivityDetector)                                                            \
  FUNCTION(SherpaOnnxDestroyVoiceActivityDetector)                                                           \
  FUNCTION(SherpaOnnxVoiceActivityDetectorAcceptWaveform)                                                    \
  FUNCTION(SherpaOnnxVoiceActivityDetectorEmpty)                                                             \
  FUNCTION(SherpaOnnxVoiceActivityDetectorPop)                                                               \
  FUNCTION(SherpaOnnxVoiceActivityDetectorFront)                                                             \
  FUNCTION(SherpaOnnxDestroySpeechSegment)                                                                   \
  FUNCTION(SherpaOnnxVoiceActivityDetectorFlush)                                                             \
  FUNCTION(SherpaOnnxCreateOfflineSpeakerDiarization)                                                        \
  FUNCTION(SherpaOnnxDestroyOfflineSpeakerDiarization)                                                       \
  FUNCTION(SherpaOnnxOfflineSpeakerDiarizationProcess)                                                       \
  FUNCTION(SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments)                                          \
  FUNCTION(SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime)                                         \
  FUNCTION(SherpaOnnxOfflineSpeakerDiarizationDestroySegment)                                                \
  FUNCTION(SherpaOnnxOfflineSpeakerDiarizationDestroyResult)

// The sherpa-onnx library, with ONNX Runtime beside it, loaded the first
// time voice activity or speakers are looked for: a launch does not pay for
// its size.
class SherpaOnnxLibrary {
public:
#define VELMORA_SHERPA_ONNX_MEMBER(name) decltype(&::name) name = nullptr;
  VELMORA_SHERPA_ONNX_FUNCTIONS(VELMORA_SHERPA_ONNX_MEMBER)
#undef VELMORA_SHERPA_ONNX_MEMBER

  // Loaded once for the process; a failed load (SharedLibrary::LoadError)
  // is tried again at the next call.
  static const SherpaOnnxLibrary& loaded();

private:
  SherpaOnnxLibrary();
};

} // namespace velmora
