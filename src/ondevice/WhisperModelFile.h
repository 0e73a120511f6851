#pragma once

#include <filesystem>

namespace velmora {

// whisper.cpp's model file as its loader reads it: the magic "ggml", eleven
// hyper-parameters, the mel filters, the vocabulary, then the tensors, each
// a header (dimensions, name, type) and its data.
namespace WhisperModelFile {

// Whether whisper.cpp can load the file: every part lies within the file,
// the hyper-parameters are those of a Whisper model, and the tensors are
// exactly the ones they call for, each with its shape and type. The loader
// trusts the file (it aborts on some malformed ones and allocates what the
// header claims before it finds others wrong), so a file is checked here
// first, which reads headers only.
bool isLoadable(const std::filesystem::path& file);

} // namespace WhisperModelFile

} // namespace velmora
