#include "core/audio/FFmpegLibraries.h"

#include <dlfcn.h>

#include <array>
#include <string>

namespace velmora {

namespace {

// Each library by the name of its major version; the ones it needs come with it.
std::string libraryName(const char* name, int major) {
  return std::string("lib") + name + ".so." + std::to_string(major);
}

void* open(const std::string& name) {
  // Kept for the life of the process: FFmpeg's objects may outlive any caller.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw FFmpegLibraries::LoadError("cannot load " + name);
  return handle;
}

} // namespace

FFmpegLibraries::FFmpegLibraries() {
  const std::array handles = {open(libraryName("avformat", LIBAVFORMAT_VERSION_MAJOR)),
                              open(libraryName("avcodec", LIBAVCODEC_VERSION_MAJOR)),
                              open(libraryName("avutil", LIBAVUTIL_VERSION_MAJOR)),
                              open(libraryName("swresample", LIBSWRESAMPLE_VERSION_MAJOR)),
                              open(libraryName("swscale", LIBSWSCALE_VERSION_MAJOR))};
  const auto find = [&](const char* name) {
    for (void* handle : handles)
      if (void* function = ::dlsym(handle, name)) return function;
    throw LoadError(std::string("FFmpeg lacks ") + name);
  };
#define VELMORA_FFMPEG_RESOLVE(name) name = reinterpret_cast<decltype(name)>(find(#name));
  VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
#undef VELMORA_FFMPEG_RESOLVE
}

const FFmpegLibraries& FFmpegLibraries::loaded() {
  static const FFmpegLibraries libraries;
  return libraries;
}

} // namespace velmora
