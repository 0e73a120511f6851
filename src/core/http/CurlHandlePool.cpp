#include "core/http/CurlHandlePool.h"

#include "core/http/TransportError.h"

#include <curl/curl.h>

namespace velmora {

// Room for every idle handle up front, so that giving one back never allocates.
CurlHandlePool::CurlHandlePool(std::size_t idleLimit) : idleLimit_(idleLimit) { idle_.reserve(idleLimit); }

CurlHandlePool::~CurlHandlePool() {
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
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
  if (!handle) handle = curl_easy_init();
  if (!handle) throw TransportError(URLErrorCode::unknown);
  return Lease(*this, handle);
}

// Reset at once, so that an idle handle points at nothing of a transfer that is gone.
void CurlHandlePool::giveBack(CURL* handle) {
  curl_easy_reset(handle);
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < idleLimit_) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

} // namespace velmora
