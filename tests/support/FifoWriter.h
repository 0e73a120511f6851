#pragma once

#include <filesystem>
#include <functional>

namespace velmora::test {

// Runs `call` on a thread of its own and says whether it returned within
// ten seconds. When it has not, it is taken to wait for a writer of the FIFO
// `fifo`: writers come and go until it returns, so that a failing test still
// ends. What `call` throws is thrown here once it has returned.
bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& call);

} // namespace velmora::test
