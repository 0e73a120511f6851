// 200 HTTPS requests to a local TLS server, through the transport and
// through one reused curl handle; prints the CPU time of each on the calling
// thread and, last, `ratio <transport / curl>`. The server trusts the
// system's CA bundle with the test certificate added, so that loading the
// trust store costs what it costs in use.

#include "core/http/CurlTransport.h"
#include "support/LoopbackServer.h"
#include "support/SelfSignedCertificate.h"
#include "support/TempDir.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace velmora;

constexpr int requestCount = 200;
// Each side runs this often, in turn; its fastest round counts.
constexpr int rounds = 3;
const std::filesystem::path systemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The clock counts only the processor time of the thread that calls, so waiting for the server and
// work done on other threads stay out of it. A single reading means nothing alone; cpuTimeOf takes
// the difference of two.
std::chrono::nanoseconds threadCPUTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds cpuTimeOf(const std::function<void()>& work) {
  const auto start = threadCPUTime();
  work();
  return threadCPUTime() - start;
}

// Both start at the largest value, so that std::min takes the first round's time without a special
// case.
struct Timings {
  std::chrono::nanoseconds ours = std::chrono::nanoseconds::max();
  std::chrono::nanoseconds reference = std::chrono::nanoseconds::max();
};

// Appends the test certificate to a copy of the system's bundle. On a machine without that bundle
// the file holds the certificate alone, and loading it costs less.
void writeBundle(const std::filesystem::path& bundle, const std::filesystem::path& certificate) {
  std::ofstream out(bundle, std::ios::binary);
  if (std::filesystem::exists(systemBundle)) out << std::ifstream(systemBundle, std::ios::binary).rdbuf();
  out << std::ifstream(certificate, std::ios::binary).rdbuf();
  // One check serves for both copies: inserting a stream buffer that yields no characters sets the
  // fail bit, so an empty or unreadable source ends here too.
  if (!out) throw std::runtime_error("cannot write the CA bundle");
}

// The transport is built inside the timed work, so its set-up is spread over the 200 requests, as
// that of the curl handle is below.
void throughTransport(const std::string& url, const std::filesystem::path& bundle) {
  CurlTransport transport(std::chrono::seconds(60), std::chrono::seconds(60),
                          CurlTransportOptions{.trustedCertificates = bundle});
  for (int index = 0; index < requestCount; ++index) {
    if (transport.send({.url = url}, {}).status != 200) throw std::runtime_error("transport request failed");
  }
}

// libcurl aborts the transfer if this returns anything but the number of bytes it was handed.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

void throughOneCurlHandle(const std::string& url, const std::filesystem::path& bundle) {
  CURL* handle = curl_easy_init();
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CAINFO, bundle.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  for (int index = 0; index < requestCount; ++index) {
    // Without this, keep would append each reply to the last: 200 replies of 11 bytes would grow
    // to 2,200.
    body.clear();
    long status = 0;
    // curl_easy_perform also succeeds on an HTTP error status, so the status is asked for
    // separately.
    if (curl_easy_perform(handle) != CURLE_OK ||
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
      throw std::runtime_error("curl request failed");
  }
  curl_easy_cleanup(handle);
}

} // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const test::SelfSignedCertificate certificate;
  const test::TempDir dir;
  const auto bundle = dir / "bundle.pem";
  writeBundle(bundle, certificate.certificate());
  // The limit of 800 requests per connection lies well above the 200 that one side sends in a
  // round.
  test::LoopbackServer server(
      [](httplib::Server& s) {
        // Every request may use the first connection.
        s.set_keep_alive_max_count(4 * requestCount);
        s.Get("/ping", [](const auto&, httplib::Response& response) {
          response.set_content(R"({"ok":true})", "application/json");
        });
      },
      certificate.certificate(), certificate.key());
  const auto url = server.url("/ping");

  Timings fastest;
  for (int round = 0; round < rounds; ++round) {
    // Each side keeps its own minimum, so the two times may come from different rounds: 90, 80, 85
    // ms against 70, 75, 72 ms gives 80 / 70, about 1.14.
    fastest.ours = std::min(fastest.ours, cpuTimeOf([&] { throughTransport(url, bundle); }));
    fastest.reference = std::min(fastest.reference, cpuTimeOf([&] { throughOneCurlHandle(url, bundle); }));
  }
  const auto [ours, reference] = fastest;
  const auto milliseconds = [](std::chrono::nanoseconds time) { return time.count() / 1e6; };
  fmt::print("{} HTTPS requests, CPU time of the calling thread, fastest of {} rounds\n", requestCount,
             rounds);
  fmt::print("one reused curl handle: {:.1f} ms\n", milliseconds(reference));
  fmt::print("transport:              {:.1f} ms\n", milliseconds(ours));
  fmt::print("ratio {:.2f}\n", static_cast<double>(ours.count()) / static_cast<double>(reference.count()));
  curl_global_cleanup();
}
