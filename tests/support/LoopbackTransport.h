#pragma once

#include "core/http/CurlTransport.h"

#include <chrono>
#include <memory>

namespace velmora::test {

// The real transport with limits that suit servers on 127.0.0.1.
inline std::shared_ptr<Transport> loopbackTransport() {
  return std::make_shared<CurlTransport>(std::chrono::seconds(10), std::chrono::seconds(30));
}

} // namespace velmora::test
