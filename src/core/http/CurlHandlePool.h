#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

typedef void CURL;

namespace velmora {

// The idle easy handles of one transport. A handle keeps its open
// connections, TLS sessions and loaded CA store from one request to the
// next, so a later request to the same server skips the connect, the
// handshake and the parse of the system's certificates. Every handle given
// back is reset to curl's defaults: no option of an earlier request carries
// over. Any thread may borrow; a handle serves one transfer at a time.
class CurlHandlePool {
public:
  // A borrowed handle, given back when this goes.
  class Lease {
  public:
    Lease(CurlHandlePool& pool, CURL* handle) : pool_(pool), handle_(handle) {}
    ~Lease() { pool_.giveBack(handle_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* get() const { return handle_; }

  private:
    CurlHandlePool& pool_;
    CURL* handle_;
  };

  // At most `idleLimit` handles wait for reuse; more are closed when given back.
  explicit CurlHandlePool(std::size_t idleLimit);
  ~CurlHandlePool();
  CurlHandlePool(const CurlHandlePool&) = delete;
  CurlHandlePool& operator=(const CurlHandlePool&) = delete;

  // An idle handle or a new one; TransportError when curl has none to give or
  // cannot be loaded.
  Lease borrow();

private:
  void giveBack(CURL* handle);

  const std::size_t idleLimit_;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

} // namespace velmora
