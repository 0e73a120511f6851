#include "support/FifoWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace velmora::test {

using namespace std::chrono_literals;

bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& call) {
  auto returned = std::async(std::launch::async, call);
  const bool waited = returned.wait_for(10s) == std::future_status::timeout;
  // Each open of the FIFO for reading waits for a writer of its own.
  while (returned.wait_for(100ms) == std::future_status::timeout)
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  returned.get();
  return !waited;
}

} // namespace velmora::test
