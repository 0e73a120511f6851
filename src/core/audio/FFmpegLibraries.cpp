/*
 * Opens five FFmpeg libraries and fills the table of function pointers by looking up each listed
 * name in them.
 */
#include "core/audio/FFmpegLibraries.h"

#include <array>
#include <string>

namespace velmora {

namespace {

// Each library by the name of its major version; the ones it needs come with it.
SharedLibrary library(const char* name, int major) {
  return SharedLibrary(std::string("lib") + name + ".so." + std::to_string(major));
}

} // namespace

FFmpegLibraries::FFmpegLibraries() {
  const std::array libraries = {
      library("avformat", LIBAVFORMAT_VERSION_MAJOR), library("avcodec", LIBAVCODEC_VERSION_MAJOR),
      library("avutil", LIBAVUTIL_VERSION_MAJOR), library("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
      library("swscale", LIBSWSCALE_VERSION_MAJOR)};
  const auto find = [&](const char* name) {
    // The libraries are searched in array order and the first that has the name wins; a name found
    // in none of them fails the whole construction.
    for (const auto& library : libraries)
      if (void* function = library.find(name)) return function;
    throw SharedLibrary::LoadError(std::string("FFmpeg lacks ") + name);
  };
// Inside the constructor `name` is the member, so decltype yields its pointer type, while #name
// yields the symbol to look up.
#define VELMORA_FFMPEG_RESOLVE(name) name = reinterpret_cast<decltype(name)>(find(#name));
  VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
#undef VELMORA_FFMPEG_RESOLVE
}

const FFmpegLibraries& FFmpegLibraries::loaded() {
  static const FFmpegLibraries libraries;
  return libraries;
}

} // namespace velmora
