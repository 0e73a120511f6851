#include "core/http/CurlHandlePool.h"

#include "core/http/CurlLibrary.h"
#include "core/http/TransportError.h"

namespace velmora {

namespace {

// The first new handle of the process loads libcurl: an installation
// without it fails as a request that cannot be made, naming the library.
CURL* newHandle() {
  try {
    return libcurl().curl_easy_init();
  } catch (const SharedLibrary::LoadError& failure) {
    throw TransportError(TransportError::Kind::other, failure.description());
  }
}

} // namespace

// Room for every idle handle up front, so that giving one back never allocates.
CurlHandlePool::CurlHandlePool(std::size_t idleLimit) : idleLimit_(idleLimit) { idle_.reserve(idleLimit); }

CurlHandlePool::~CurlHandlePool() {
  for (CURL* handle : idle_) libcurl().curl_easy_cleanup(handle);
}

CurlHandlePool::Lease CurlHandlePool::borrow() {
  CURL* handle = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      handle = idle_.back();
      idle_.pop_back();
    }
  }
  if (!handle) handle = newHandle();
  if (!handle) throw TransportError(URLErrorCode::unknown);
  return Lease(*this, handle);
}

// Reset at once, so that an idle handle points at nothing of a transfer that is gone.
void CurlHandlePool::giveBack(CURL* handle) {
  libcurl().curl_easy_reset(handle);
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < idleLimit_) {
      idle_.push_back(handle);
      return;
    }
  }
  libcurl().curl_easy_cleanup(handle);
}

} // namespace velmora
