/*
 * Compresses a whole buffer in one deflate call and returns the gzip bytes.
 */
#include "support/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace velmora::test {

std::string gzipped(std::string_view bytes) {
  z_stream stream{};
  // 15 window bits, plus 16 for the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound gives the worst-case size for this stream, so the single Z_FINISH call below has
  // room to end it.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  // Cuts the worst-case buffer to the bytes written; deflateEnd leaves total_out readable.
  out.resize(stream.total_out);
  return out;
}

} // namespace velmora::test
