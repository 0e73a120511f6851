/*
 * Supplies the fallback for downloads with progress: it drops the callback and runs the plain
 * download.
 */
#include "core/http/Transport.h"

namespace velmora {

HTTPResponse Transport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                 const Progress&, std::stop_token stop) {
  return download(request, destination, std::move(stop));
}

} // namespace velmora
