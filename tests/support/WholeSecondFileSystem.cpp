#include "support/WholeSecondFileSystem.h"

#include <chrono>
#include <thread>

namespace velmora::test {

void waitForNextSecond() {
  const auto now = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(20));
}

} // namespace velmora::test
