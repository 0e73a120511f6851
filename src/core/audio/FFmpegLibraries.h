/*
 * Declares a table of FFmpeg function pointers that is filled at run time, so the program need not
 * be linked against these libraries. VELMORA_FFMPEG_FUNCTIONS is the single list of names: the
 * class expands it to declare the pointers, and the constructor expands it again to look them up,
 * which keeps the two in step. Callers write ffmpeg().name(...); the first such call loads the
 * libraries, so a load failure surfaces there as an exception. The FFmpeg headers still supply the
 * types, constants and version numbers. A further function needs an entry in the list and its
 * declaring header among the includes.
 */
#pragma once

#include "core/foundation/SharedLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace velmora {

// Every FFmpeg function the application calls, by library.
#define VELMORA_FFMPEG_FUNCTIONS(FUNCTION)                                                                   \
  /* libavformat */                                                                                          \
  FUNCTION(av_find_best_stream)                                                                              \
  FUNCTION(av_interleaved_write_frame)                                                                       \
  FUNCTION(av_read_frame)                                                                                    \
  FUNCTION(av_write_trailer)                                                                                 \
  FUNCTION(avformat_alloc_context)                                                                           \
  FUNCTION(avformat_alloc_output_context2)                                                                   \
  FUNCTION(avformat_close_input)                                                                             \
  FUNCTION(avformat_find_stream_info)                                                                        \
  FUNCTION(avformat_free_context)                                                                            \
  FUNCTION(avformat_new_stream)                                                                              \
  FUNCTION(avformat_open_input)                                                                              \
  FUNCTION(avformat_write_header)                                                                            \
  FUNCTION(avio_alloc_context)                                                                               \
  FUNCTION(avio_closep)                                                                                      \
  FUNCTION(avio_context_free)                                                                                \
  FUNCTION(avio_open)                                                                                        \
  /* libavcodec */                                                                                           \
  FUNCTION(av_packet_alloc)                                                                                  \
  FUNCTION(av_packet_free)                                                                                   \
  FUNCTION(av_packet_rescale_ts)                                                                             \
  FUNCTION(av_packet_unref)                                                                                  \
  FUNCTION(avcodec_alloc_context3)                                                                           \
  FUNCTION(avcodec_find_encoder)                                                                             \
  FUNCTION(avcodec_find_encoder_by_name)                                                                     \
  FUNCTION(avcodec_free_context)                                                                             \
  FUNCTION(avcodec_open2)                                                                                    \
  FUNCTION(avcodec_parameters_from_context)                                                                  \
  FUNCTION(avcodec_parameters_to_context)                                                                    \
  FUNCTION(avcodec_receive_frame)                                                                            \
  FUNCTION(avcodec_receive_packet)                                                                           \
  FUNCTION(avcodec_send_frame)                                                                               \
  FUNCTION(avcodec_send_packet)                                                                              \
  /* libavutil */                                                                                            \
  FUNCTION(av_channel_layout_copy)                                                                           \
  FUNCTION(av_channel_layout_default)                                                                        \
  FUNCTION(av_dict_free)                                                                                     \
  FUNCTION(av_dict_get)                                                                                      \
  FUNCTION(av_dict_set)                                                                                      \
  FUNCTION(av_dict_set_int)                                                                                  \
  FUNCTION(av_free)                                                                                          \
  FUNCTION(av_freep)                                                                                         \
  FUNCTION(av_frame_alloc)                                                                                   \
  FUNCTION(av_frame_clone)                                                                                   \
  FUNCTION(av_frame_free)                                                                                    \
  FUNCTION(av_frame_get_buffer)                                                                              \
  FUNCTION(av_frame_unref)                                                                                   \
  FUNCTION(av_get_packed_sample_fmt)                                                                         \
  FUNCTION(av_malloc)                                                                                        \
  FUNCTION(av_max_alloc)                                                                                     \
  FUNCTION(av_opt_set)                                                                                       \
  FUNCTION(av_rescale)                                                                                       \
  FUNCTION(av_rescale_q_rnd)                                                                                 \
  FUNCTION(av_rescale_rnd)                                                                                   \
  FUNCTION(av_sample_fmt_is_planar)                                                                          \
  FUNCTION(av_strerror)                                                                                      \
  /* libswresample */                                                                                        \
  FUNCTION(swr_alloc_set_opts2)                                                                              \
  FUNCTION(swr_convert)                                                                                      \
  FUNCTION(swr_free)                                                                                         \
  FUNCTION(swr_get_out_samples)                                                                              \
  FUNCTION(swr_init)                                                                                         \
  /* libswscale */                                                                                           \
  FUNCTION(sws_freeContext)                                                                                  \
  FUNCTION(sws_getCachedContext)                                                                             \
  FUNCTION(sws_scale)

// FFmpeg's libraries, loaded the first time audio or video is read or
// written: they bring in every codec's own libraries, whose loading would
// otherwise be paid by each launch. Built against the installed headers, so
// the libraries loaded are those of the same major versions.
class FFmpegLibraries {
public:
// Each entry becomes a pointer with the exact type of the header's declaration; av_free, for
// instance, becomes a void (*)(void*) member called av_free. The leading :: is needed because the
// member has the same name as the global function and would otherwise hide it. The operand of
// decltype is not evaluated, so naming the function here creates no link-time reference to it. An
// entry has to be a real exported function: a macro such as AVERROR has no address to take, and a
// static inline function has no symbol to find at run time.
#define VELMORA_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
  // Expands to one public member per list entry. The list has no separators, so the semicolon must
  // come from the helper macro itself, and the comments between its entries are gone before
  // expansion. The null initial values last only while the constructor runs: it either assigns
  // each pointer or throws, so callers of loaded() need no null check before a call. The helper
  // macro is undefined right afterwards to keep it from the files that include this header,
  // whereas the list macro stays defined because the constructor's definition expands it too.
  VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_MEMBER)
#undef VELMORA_FFMPEG_MEMBER

  // Loaded once for the process; a failed load (SharedLibrary::LoadError)
  // is tried again at the next call.
  static const FFmpegLibraries& loaded();

private:
  // Private, so that code outside the class obtains the table through loaded() and the libraries
  // are not looked up again by each user. It resolves the whole list at once and throws
  // SharedLibrary::LoadError if a single function is missing, even one the current caller does not
  // need; in return, a later call cannot fail halfway through a file for want of a symbol. As
  // loaded() keeps the object in a function-local static, threads that arrive during the first
  // load wait for it, and an exception leaves the static uninitialised.
  FFmpegLibraries();
};

// Shorthand for the call sites.
inline const FFmpegLibraries& ffmpeg() { return FFmpegLibraries::loaded(); }

} // namespace velmora
