/*
 * Drives CurlTransport against HTTP servers inside the test process and checks both what it puts
 * on the wire and what it hands back: a response, an exception or a file. Where exact bytes
 * matter, RawSocketServer sends a canned reply and keeps the raw request; elsewhere LoopbackServer
 * runs httplib handlers on threads of its own. Handlers and tests share state through Recorder,
 * Gate, mutexes and atomics, all declared before the server so that they outlive its threads. A
 * handler that stalls waits on a Gate, which OpenOnExit must open before the server's destructor
 * runs. Failures are compared as whole TransportError values, kind and message together.
 */
#include "support/RawSocketServer.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"
#include "core/http/BodyChangedError.h"
#include "core/http/CurlTransport.h"
#include "core/http/RetryPolicy.h"
#include "core/http/TransportError.h"
#include "support/DamagedLibrariesFirst.h"
#include "support/ExFatFileSystem.h"
#include "support/FifoWriter.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/SelfSignedCertificate.h"
#include "support/SmallTemporaryFolder.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"
#include "support/WholeSecondFileSystem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::rawRequestBody;
using test::RawSocketServer;
using test::readFile;
using test::TempDir;
using test::writeFile;
using Clock = std::chrono::steady_clock;
using Kind = TransportError::Kind;

// The two limits work separately: idle ends a request on which nothing moves, total ends one that
// runs too long however busy it is. Both have the same type, so swapping them compiles without a
// word.
std::shared_ptr<CurlTransport> transportWith(std::chrono::nanoseconds idle, std::chrono::nanoseconds total) {
  return std::make_shared<CurlTransport>(idle, total);
}

// Both limits are far above what a loopback exchange of a few bytes takes, so a test that hangs
// ends as a timeout error instead of blocking the whole run.
std::shared_ptr<CurlTransport> quickTransport() { return transportWith(10s, 30s); }

// What a handler saw of a request.
struct Seen {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;

  // httplib compares header names without regard to case, so the spelling of `name` does not
  // matter. An absent header gives nullopt and one sent empty gives "", which lets a test tell the
  // two apart. Of repeated lines only one is returned.
  std::optional<std::string> header(const std::string& name) const {
    const auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
  }
};

// Handlers call this on server threads while the test reads on its own, so both sides take the
// mutex and readers get copies. The mutex also makes the type impossible to copy: handlers have to
// capture it by reference.
class Recorder {
public:
  void operator()(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.method, request.path, request.headers, request.body});
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Works on the copy that seen() makes and returns its last element by value. At least one
  // request must have been recorded, since back() of an empty vector is undefined.
  Seen last() const { return seen().back(); }

private:
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Holds a slow handler back until the test is done with it, so that the
// server can stop at once.
class Gate {
public:
  // The gate never closes again: whoever calls waitFor afterwards returns true at once. That is
  // why one call in OpenOnExit frees handlers that wait now as well as those that come to wait
  // later.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True when the gate opened within `limit`.
  bool waitFor(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait and after each wake-up, so an opening that
    // came early is not missed and a spurious wake-up does not count as one. When the limit runs
    // out the result is the value of open_, normally false.
    return changed_.wait_for(lock, limit, [this] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Declared after the server, so that it opens the gate before the server stops.
struct OpenOnExit {
  // Only a reference, so the gate has to outlive this object. With the order gate, server,
  // OpenOnExit, destruction runs backwards: the gate opens, the server joins its handlers, and the
  // gate goes last.
  Gate& gate;
  ~OpenOnExit() { gate.open(); }
};

// Streams one byte-block every `interval` until the gate opens or the client goes.
httplib::ContentProviderWithoutLength trickle(Gate& gate, std::chrono::nanoseconds interval,
                                              std::string block = std::string(1000, 'x')) {
  // The provider runs after this function has returned, so it owns copies of the interval and the
  // block; the gate is the only thing it refers to.
  return [&gate, interval, block](std::size_t, httplib::DataSink& sink) {
    // The wait is also the pacing. While the gate is shut it times out after `interval` and one
    // more block is written; once the gate opens, done() ends the stream properly. A write to a
    // client that has gone returns false, which makes httplib drop the stream.
    if (gate.waitFor(interval)) {
      sink.done();
      return true;
    }
    return sink.write(block.data(), block.size());
  };
}

// Answers with a stream that ends only when the gate opens or the client goes.
httplib::Server::Handler endlessStream(Gate& gate) {
  return [&gate](const httplib::Request&, httplib::Response& response) {
    // A block of 1000 bytes every 50 ms is about 20 kB a second: never quiet long enough for an
    // idle limit of seconds, yet without an end of its own.
    response.set_chunked_content_provider("application/octet-stream", trickle(gate, 50ms));
  };
}

// Lists names only, hidden ones included, so a temporary file left beside a download shows up. The
// sort is needed because a directory iterator gives no particular order, and tests compare the
// whole vector.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

std::string binaryBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The factor 7 is odd, so 256 neighbouring bytes take nearly every value, NUL and non-ASCII ones
  // among them. The term i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0,
  // but byte 256 is (1792 + 1) % 256 = 1. Data read from a wrong offset therefore does not compare
  // equal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// Runs `body` and returns a copy of the TransportError it throws. Other exceptions pass through
// and fail the test in GoogleTest. If nothing is thrown, the failure is recorded without leaving
// the function, which a fatal assertion could not do here because the function returns a value;
// the placeholder result then lets the caller go on.
template <typename Body> TransportError transportErrorOf(Body&& body) {
  try {
    body();
  } catch (const TransportError& error) {
    return error;
  }
  ADD_FAILURE() << "no transport error";
  return TransportError(Kind::other, "none");
}

int refusedPort() {
  // The port number is read while the server still holds it; the server is destroyed on return and
  // gives the port up.
  LoopbackServer server([](httplib::Server&) {});
  return server.port(); // nobody listens there once the server is gone
}

// Content-Length counts the two bytes of "ok". Connection: close tells the client not to send its
// next request over the same connection.
constexpr std::string_view okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Header names are matched without regard to case: a caller's "user-agent" has to replace the
// built-in line, not join it. X-Empty must go out as a name and a colon with nothing after it;
// libcurl takes a header given in that form as an order to remove it, so an empty value needs
// special treatment.
TEST(CurlTransportTest, SendsItsUserAgentUnlessTheCallerNamesOne) {
  RawSocketServer server{std::string(okReply)};
  const auto transport = CurlTransport::api();

  // The {} that follows the request is an empty stop token, through which no stop can ever be
  // requested.
  transport->send({.url = server.url(), .headers = {{"X-Custom", "v"}, {"X-Empty", ""}}}, {});
  transport->send({.url = server.url(), .headers = {{"user-agent", "custom/1"}}}, {});
  const auto requests = server.requests();
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\r\nUser-Agent: velmora/0.4.0\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nX-Custom: v\r\nX-Empty:\r\n"), std::string::npos) << requests[0];
  // Bodies must arrive as sent, so no compressed answer is asked for.
  EXPECT_EQ(requests[0].find("Accept-Encoding"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("\r\nuser-agent: custom/1\r\n"), std::string::npos) << requests[1];
  EXPECT_EQ(requests[1].find("velmora"), std::string::npos) << requests[1];
}

// Signed requests name their host line and path exactly: the server must see
// the same, so dot pieces stay and the Host field is the URL's own.
TEST(CurlTransportTest, SendsThePathAsWrittenAndTheHostLineOfTheURL) {
  RawSocketServer server{std::string(okReply)};
  const auto url = server.url("/bucket/a/../b/./c");
  CurlTransport::api()->send({.url = url}, {});
  CurlTransport::api()->send({.url = url, .headers = {{"Host", "other.example"}}}, {});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto host =
      url.substr(std::string("http://").size(), url.find("/bucket") - std::string("http://").size());
  EXPECT_TRUE(requests[0].starts_with("GET /bucket/a/../b/./c HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nHost: " + host + "\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("\r\nHost: other.example\r\n"), std::string::npos) << requests[1];
}

TEST(CurlTransportTest, AHeadRequestSendsNoBodyAndReadsNone) {
  // The reply announces five bytes and sends none, as is right for HEAD. A client that waited for
  // them would see the connection close early and report a lost connection.
  RawSocketServer server{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"e\"\r\nConnection: close\r\n\r\n"};
  const auto response = CurlTransport::api()->send({.method = "HEAD", .url = server.url("/k")}, {});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.value("Content-Length"), "5");
  EXPECT_EQ(response.body, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("HEAD /k HTTP/1.1\r\n")) << requests[0];
  EXPECT_EQ(rawRequestBody(requests[0]), "");
  // A Content-Length on the request, even of 0, would mean that the HEAD was set up like an
  // upload.
  EXPECT_EQ(requests[0].find("Content-Length"), std::string::npos) << requests[0];
}

// A status such as 503 is an answer, not an exception, so that callers can read the body, the
// request ID and Retry-After and decide about a retry themselves.
TEST(CurlTransportTest, ReturnsAnErrorStatusAsAResponse) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/busy", [](const auto&, httplib::Response& response) {
      response.status = 503;
      response.set_header("X-Request-Id", "req-7");
      response.set_header("Retry-After", "7");
      // Two lines with one name. The value that comes back joins them in their order as "a, b",
      // and it is looked up below in lower case.
      response.headers.emplace("X-Multi", "a");
      response.headers.emplace("X-Multi", "b");
      response.set_content("busy", "text/plain");
    });
  });
  const auto response = quickTransport()->send({.url = server.url("/busy")}, {});
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "busy");
  EXPECT_EQ(response.requestID(), "req-7");
  EXPECT_EQ(response.retryAfter(), std::chrono::seconds(7));
  EXPECT_EQ(response.headers.value("content-type"), "text/plain");
  EXPECT_EQ(response.headers.value("x-multi"), "a, b");
}

TEST(CurlTransportTest, EachBodyKindGoesOutAsItsExactBytes) {
  TempDir dir;
  const std::string fileBytes = binaryBytes(300 * 1024);
  writeFile(dir / "upload.bin", fileBytes);
  struct Case {
    std::string name;
    HTTPRequest request;
    // Nullopt means that the header must be absent. That is worth checking, since libcurl by
    // itself labels a POST body application/x-www-form-urlencoded.
    std::optional<std::string> contentType;
    std::string body;
  };
  // The URLs stay empty until the loop, since the server starts later. The file holds 307,200
  // bytes: the range from 1000 with length 70,000 ends before byte 71,000, and the one from
  // 100,000 without a length runs on for 207,200 bytes. In the form a space becomes + and é its
  // two UTF-8 bytes, %C3%A9. The strings with a NUL give their length, as they would otherwise end
  // at it.
  const std::vector<Case> cases{
      {"data with a content type",
       {"POST", "", {}, HTTPBody::data("{\"a\":1}", "application/json")},
       "application/json",
       "{\"a\":1}"},
      {"the caller's Content-Type wins",
       {"POST", "", {{"content-type", "text/plain"}}, HTTPBody::data("x", "application/json")},
       "text/plain",
       "x"},
      {"data without a content type",
       {"POST", "", {}, HTTPBody::data(std::string("a\0b", 3))},
       std::nullopt,
       std::string("a\0b", 3)},
      {"form",
       {"POST", "", {}, HTTPBody::form({{"a b", "c&d=é"}, {"empty", ""}})},
       "application/x-www-form-urlencoded",
       "a+b=c%26d%3D%C3%A9&empty="},
      {"form with the caller's Content-Type",
       {"POST", "", {{"Content-Type", "text/x-form"}}, HTTPBody::form({{"k", "v"}})},
       "text/x-form",
       "k=v"},
      {"file", {"PUT", "", {}, HTTPBody::file(dir / "upload.bin", "audio/ogg")}, "audio/ogg", fileBytes},
      {"file checked against its hash",
       {"PUT",
        "",
        {},
        HTTPBody::file({dir / "upload.bin", std::nullopt, 0, std::nullopt, Digest::sha256Hex(fileBytes)})},
       std::nullopt,
       fileBytes},
      {"range of a file",
       {"PUT", "", {}, HTTPBody::file({dir / "upload.bin", std::nullopt, 1000, 70'000})},
       std::nullopt,
       fileBytes.substr(1000, 70'000)},
      {"range to the end of a file",
       {"PUT", "", {}, HTTPBody::file({dir / "upload.bin", std::nullopt, 100'000})},
       std::nullopt,
       fileBytes.substr(100'000)},
      {"empty POST", {"POST", "", {}, HTTPBody::none()}, std::nullopt, ""},
      {"PATCH with data", {"PATCH", "", {}, HTTPBody::data("patch")}, std::nullopt, "patch"},
      {"DELETE without body", {"DELETE", "", {}, HTTPBody::none()}, std::nullopt, ""},
  };
  Recorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    const auto record = [&](const httplib::Request& request, httplib::Response&) { recorder(request); };
    s.Post("/echo", record);
    s.Put("/echo", record);
    s.Patch("/echo", record);
    s.Delete("/echo", record);
  });
  const auto transport = quickTransport();
  // Binds to a copy of each case, because the URL is filled in below and the cases are const.
  for (auto [name, request, contentType, body] : cases) {
    const std::string method = request.method;
    request.url = server.url("/echo");
    EXPECT_EQ(transport->send(request, {}).status, 200) << name;
    // The handler records a request before its reply goes out, so once send has returned, the last
    // entry is the one just sent.
    const auto seen = recorder.last();
    EXPECT_EQ(seen.method, method) << name;
    EXPECT_EQ(seen.header("Content-Type"), contentType) << name;
    EXPECT_EQ(seen.body.size(), body.size()) << name;
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing 300 KiB of binary data;
    // the sizes checked before it give the first hint.
    EXPECT_TRUE(seen.body == body) << name;
    // An empty POST must still say Content-Length: 0, while for a DELETE without a body either
    // form is accepted.
    if (method != "DELETE") {
      EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size())) << name;
    }
    // libcurl can add Expect: 100-continue to larger uploads and then holds the body back until
    // the server agrees or a wait runs out.
    EXPECT_FALSE(seen.header("Expect")) << name;
  }
}

// A file body must hash to what the request declares: one that does not
// (changed, shorter than its range, emptied) fails before its last byte, so
// the server never gets a whole request; a redirect that sends the body once
// more checks it anew.
TEST(CurlTransportTest, AFileBodyUnlikeItsHashIsNeverSentWhole) {
  TempDir dir;
  const std::string bytes = binaryBytes(200 * 1024);
  writeFile(dir / "body.bin", bytes);
  writeFile(dir / "empty.bin", "");
  const auto checked = [&](const std::string& name, std::int64_t offset, std::optional<std::int64_t> length,
                           std::string sha256) {
    // Offset and length choose the part of the file to send, and the hash covers that part only.
    // Without a length the body runs to the end of the file.
    return HTTPBody::file({dir / name, std::nullopt, offset, length, std::move(sha256)});
  };
  Recorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    s.Put("/echo", [&](const httplib::Request& request, httplib::Response&) { recorder(request); });
    // A 307 keeps the method and the body, so the file has to be read again from its start for
    // /echo, with a fresh hash.
    s.Put("/moved", [](const auto&, httplib::Response& response) { response.set_redirect("/echo", 307); });
  });
  const auto transport = quickTransport();

  const auto redirected = transport->send(
      {"PUT", server.url("/moved"), {}, checked("body.bin", 0, std::nullopt, Digest::sha256Hex(bytes))}, {});
  EXPECT_EQ(redirected.status, 200);
  ASSERT_EQ(recorder.seen().size(), 1u);
  EXPECT_TRUE(recorder.last().body == bytes);

  // In the range case the file has 204,800 bytes and the range asks for 153,600 from 102,400 on,
  // so only 102,400 are there. The hash given is that of exactly those bytes, so it is the missing
  // length, not the hash, that has to stop the request.
  const struct {
    std::string name;
    HTTPBody body;
  } refused[] = {
      {"other bytes", checked("body.bin", 0, std::nullopt, Digest::sha256Hex(bytes + "x"))},
      {"a range past the end",
       checked("body.bin", 100 * 1024, 150 * 1024, Digest::sha256Hex(bytes.substr(100 * 1024)))},
      {"an empty file", checked("empty.bin", 0, std::nullopt, Digest::sha256Hex("x"))},
  };
  for (const auto& [name, body] : refused) {
    SCOPED_TRACE(name);
    EXPECT_THROW(transport->send({"PUT", server.url("/echo"), {}, body}, {}), BodyChangedError);
  }
  // Still the one request from the redirect. The handler runs only after httplib has read a whole
  // body, so an upload broken off before its last byte leaves no entry.
  EXPECT_EQ(recorder.seen().size(), 1u);
}

TEST(CurlTransportTest, AMultipartBodyGoesOutWithItsOwnContentType) {
  TempDir dir;
  writeFile(dir / "talk.ogg", binaryBytes(70 * 1024));
  // The fixed boundary makes the body predictable. The same form is first written to a file as the
  // reference and then sent, and the two must match byte for byte, with a Content-Length announced
  // in advance.
  const MultipartForm form({MultipartForm::Field{"model_id", "scribe_v1"},
                            MultipartForm::File{"file", "talk.ogg", "audio/ogg", dir / "talk.ogg"}},
                           "Bnd-42");
  form.write(dir / "expected");
  const std::string expected = readFile(dir / "expected");

  RawSocketServer server{std::string(okReply)};
  const auto response = quickTransport()->send(
      {"POST", server.url("/upload"), {{"Content-Type", "text/plain"}}, HTTPBody::multipart(form)}, {});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests().front();
  EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary=Bnd-42\r\n"), std::string::npos);
  // Unlike a data or form body, a multipart body overrides the caller's Content-Type: without the
  // boundary in that header the server could not split the parts.
  EXPECT_EQ(request.find("text/plain"), std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(expected.size()) + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(test::rawRequestBody(request) == expected);
}

// The files this process holds open in `folder` that have no name there any more.
std::size_t unlinkedFilesOpenIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  // Linux shows each open descriptor as a link here, and adds " (deleted)" to the target once the
  // file's name is gone. The servers run in this same process, so a handler can use this to look
  // at the client's descriptors while an upload is under way.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can be closed by another thread between the listing and the read of its link.
    // Such an entry is passed over instead of throwing.
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(entry.path(), unreadable);
    // The slash after the folder keeps a neighbour out: without it, /tmp/ab/x would count as lying
    // in /tmp/a.
    if (!unreadable && target.starts_with(folder.string() + "/") && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

// What a fake service received of a form: each part's bytes counted and
// hashed as they arrive, so that a body of any size costs no memory.
struct ReceivedForm {
  struct Part {
    std::string name;
    std::uint64_t bytes = 0;
    Digest digest = Digest::sha256();
  };
  std::vector<Part> parts;

  // Reads a form to its end. httplib calls the first function once at the start of a part and the
  // second for each piece of its content, so back() is always the part being received. Returning
  // false from either would break off the reading.
  void receive(const httplib::ContentReader& read) {
    read(
        [&](const httplib::MultipartFormData& header) {
          parts.push_back({header.name});
          return true;
        },
        [&](const char* data, std::size_t length) {
          parts.back().bytes += length;
          parts.back().digest.update(std::string_view(data, length));
          return true;
        });
  }
};

// A recording far larger than the temporary folder goes out read in place:
// nothing of the form, named or not, ever lies in the temporary folder, and
// the service receives every byte.
TEST(CurlTransportTest, AMultipartFormIsSentFromItsFilesInPlace) {
  TempDir dir;
  test::SmallTemporaryFolder temporary(20);
  if (temporary.skipReason()) GTEST_SKIP() << *temporary.skipReason();
  // 2^31 bytes, one more than a signed 32-bit integer can hold, so a size or offset kept in 32
  // bits would show up here too.
  constexpr std::uint64_t size = std::uint64_t{2} << 30;
  {
    const FileDescriptor audio(::open((dir / "audio.ogg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // Extending the empty file makes it sparse: it reads as zeros and needs next to no disk space.
    // The block around it closes the descriptor before the upload begins.
    ASSERT_EQ(::ftruncate(audio.get(), static_cast<off_t>(size)), 0);
  }
  std::mutex mutex;
  ReceivedForm received;
  // Starts without a value, so that a handler which never ran is not mistaken for one that found
  // the folder empty.
  std::optional<std::vector<std::string>> namesDuringUpload;
  std::size_t unlinkedDuringUpload = 0;
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/upload",
           [&](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& read) {
             std::lock_guard lock(mutex);
             // Looks at the folder when the headers have arrived and before any of the body is
             // read. A client that first wrote the form to a temporary file would have that file
             // there by now, under a name or already unlinked.
             namesDuringUpload = entries(temporary.path());
             unlinkedDuringUpload = unlinkedFilesOpenIn(temporary.path());
             received.receive(read);
             response.set_content("ok", "text/plain");
           });
  });
  const auto request = [&](std::string url, std::filesystem::path audio) {
    return HTTPRequest{
        "POST",
        std::move(url),
        {},
        HTTPBody::multipart(MultipartForm({MultipartForm::File{"file", "audio.ogg", "audio/ogg", audio},
                                           MultipartForm::Field{"model_id", "scribe_v2"}},
                                          "B"))};
  };
  const auto transport = quickTransport();

  EXPECT_EQ(transport->send(request(server.url("/upload"), dir / "audio.ogg"), {}).status, 200);
  // The handler holds this lock while it reads the form, so the results below are read only after
  // it has finished with them.
  std::lock_guard lock(mutex);
  EXPECT_EQ(namesDuringUpload, std::vector<std::string>{});
  EXPECT_EQ(unlinkedDuringUpload, 0u);
  ASSERT_EQ(received.parts.size(), 2u);
  EXPECT_EQ(received.parts[0].name, "file");
  EXPECT_EQ(received.parts[0].bytes, size);
  // The file is all zeros, so the expected hash comes from feeding one mebibyte of zeros 2048
  // times, without holding 2 GiB in memory.
  auto zeros = Digest::sha256();
  const std::string mebibyte(1 << 20, '\0');
  for (std::uint64_t sent = 0; sent < size; sent += mebibyte.size()) zeros.update(mebibyte);
  EXPECT_EQ(received.parts[0].digest.hexDigest(), zeros.hexDigest());
  EXPECT_EQ(received.parts[1].name, "model_id");
  EXPECT_EQ(received.parts[1].digest.hexDigest(), Digest::sha256Hex("scribe_v2"));

  // A file missing from a form surfaces as FileSystemError, whereas a missing file used as a plain
  // body is reported as a TransportError.
  EXPECT_THROW(transport->send(request(server.url("/upload"), dir / "missing"), {}), FileSystemError);
  const auto refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/upload";
  EXPECT_THROW(transport->send(request(refused, dir / "audio.ogg"), {}), TransportError);
  EXPECT_TRUE(entries(temporary.path()).empty());
}

// The form is read from the recording while it goes out: one written to
// meanwhile fails before the form is whole, as a change in progress. Also
// where the write falls within the tick of the file system's clock that
// last stamped the file, and so keeps every stamp: on volumes of whole
// seconds and of exFAT, the file written and sent within one second.
TEST(CurlTransportTest, AFormWhoseFileIsWrittenToWhileItIsSentFailsAsChanged) {
  TempDir temporary;
  const test::WholeSecondFileSystem wholeSeconds;
  const test::ExFatFileSystem exFat;
  std::vector<std::pair<std::string, std::filesystem::path>> volumes{
      {"a temporary folder", temporary.path()}};
  // Volumes that cannot be set up on this machine are left out, and the temporary folder stays in
  // any case, so the loop below has at least one round.
  for (const auto* volume : std::initializer_list<const test::ImageMount*>{&wholeSeconds, &exFat})
    if (!volume->skipReason())
      volumes.emplace_back(volume == &exFat ? "exFAT" : "whole seconds", volume->root());
  for (const auto& [name, dir] : volumes) {
    SCOPED_TRACE(name);
    // Starting at the beginning of a second gives the writing of the file and the later change a
    // whole second to share, so that a clock of whole seconds stamps both alike.
    test::waitForNextSecond();
    // 32 MiB is more than the socket buffers normally take in, so the client still has most of the
    // file to read when the server gets its first piece.
    writeFile(dir / "audio.ogg", binaryBytes(32 << 20));
    std::atomic<bool> written = false;
    LoopbackServer server([&](httplib::Server& s) {
      s.Post("/upload",
             [&](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& read) {
               read([&](const httplib::MultipartFormData& header) { return header.name == "file"; },
                    [&](const char*, std::size_t) {
                      // exchange returns the previous value, so only the first piece of content
                      // triggers the write.
                      if (!written.exchange(true)) {
                        const FileDescriptor audio(::open((dir / "audio.ogg").c_str(), O_WRONLY | O_CLOEXEC));
                        // Overwrites three bytes at the start without truncating, so the size
                        // stays the same and the change falls on bytes that have already been
                        // sent. Neither the length nor the rest of the content can give it away.
                        EXPECT_EQ(::pwrite(audio.get(), "new", 3, 0), 3);
                      }
                      return true;
                    });
               response.set_content("ok", "text/plain");
             });
    });
    const MultipartForm form({MultipartForm::File{"file", "audio.ogg", "audio/ogg", dir / "audio.ogg"}}, "B");
    EXPECT_THROW(quickTransport()->send({"POST", server.url("/upload"), {}, HTTPBody::multipart(form)}, {}),
                 BodyChangedError);
    // Proves that the write did take place, so the exception above cannot have come from something
    // earlier.
    EXPECT_TRUE(written);
  }
}

TEST(CurlTransportTest, BrokenRepliesAreTransportErrors) {
  // Four ways for a reply to break: bytes that are no HTTP, a connection closed without a word, a
  // body of 5 bytes where 100 were announced, and a header line without a colon. The two closed
  // early count as lost connections; the other two as failed requests.
  const std::vector<std::pair<std::string, TransportError>> cases{
      {"garbage here\r\n\r\nmore", TransportError(Kind::request, "not an HTTP response")},
      {"", TransportError(Kind::connect, "connection failed (URLError -1005)")},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
       TransportError(Kind::connect, "connection failed (URLError -1005)")},
      {"HTTP/1.1 200 OK\r\nbad header line\r\n\r\n",
       TransportError(Kind::request, "request failed (URLError -1011)")},
  };
  for (const auto& [reply, expected] : cases) {
    RawSocketServer server(reply);
    EXPECT_EQ(transportErrorOf([&] { quickTransport()->send({.url = server.url()}, {}); }), expected)
        << reply;
  }
}

TEST(CurlTransportTest, FailuresBeforeAnyAnswerAreTransportErrors) {
  TempDir dir;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/";
  // The PUT names a missing file and a port that refuses, and the error expected is the one about
  // the file: it is opened before a connection is tried. The URL with [::1 lacks its closing
  // bracket and so cannot be parsed.
  const std::vector<std::pair<HTTPRequest, TransportError>> cases{
      {{.url = refused}, TransportError(Kind::cannotConnect, "connection refused (URLError -1004)")},
      // No route leads to a multicast address over TCP: the network is unreachable, not refusing.
      {{.url = "http://224.0.0.1:9/"}, TransportError(Kind::connect, "connection failed (URLError -1009)")},
      {{.url = "ftp://127.0.0.1/file"}, TransportError(Kind::other, "network error (URLError -1002)")},
      {{.url = "http://[::1"}, TransportError(Kind::other, "network error (URLError -1000)")},
      {{"PUT", refused, {}, HTTPBody::file(dir / "missing")},
       TransportError(Kind::other, "network error (URLError -1100)")},
  };
  for (const auto& [request, expected] : cases) {
    // The init capture gives the lambda an ordinary reference, because not every C++20 compiler
    // lets [&] capture a structured binding.
    EXPECT_EQ(transportErrorOf([&, &request = request] { quickTransport()->send(request, {}); }), expected)
        << request.url;
  }
}

// A FIFO in a stored file's place would hold the upload, and the pass with
// it, until something wrote to it.
TEST(CurlTransportTest, ABodyFileThatIsNoRegularFileFailsWithoutWaiting) {
  TempDir dir;
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto fifo = dir / "audio.ogg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LoopbackServer server([](httplib::Server& s) {
    s.Put("/upload", [](const auto&, httplib::Response& response) { response.status = 200; });
  });
  std::optional<TransportError> error;
  // Opening a FIFO to read normally blocks until some process opens it to write. The upload
  // therefore has to find out that this is no regular file without such an open.
  EXPECT_TRUE(test::returnsWithoutAWriter(fifo, [&] {
    error = transportErrorOf([&] {
      quickTransport()->send({"PUT", server.url("/upload"), {}, HTTPBody::file(fifo)}, {});
    });
  }));
  // The same error as for a file that is missing, so callers need not tell the two apart.
  EXPECT_EQ(error, TransportError(Kind::other, "network error (URLError -1100)"));
}

TEST(CurlTransportTest, AnIdleRequestTimesOutAfterItsIdleLimit) {
  Gate gate;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/stall", [&](const auto&, httplib::Response& response) {
      gate.waitFor(10s);
      response.set_content("late", "text/plain");
    });
    s.Get("/slow", [&](const auto&, httplib::Response& response) {
      // 800 ms lies between the two limits of the last request: over the profile's 300 ms and
      // under the request's own 5 s. The answer arrives only if the request's limit replaces the
      // profile's, not if the shorter of the two wins.
      gate.waitFor(800ms);
      response.set_content("in time", "text/plain");
    });
  });
  // Without this the server could not stop until the stalled handlers had waited out their 10 s.
  OpenOnExit release{gate};
  const auto expectTimeout = [&](const std::shared_ptr<CurlTransport>& transport,
                                 const HTTPRequest& request) {
    const auto start = Clock::now();
    const auto error = transportErrorOf([&] { transport->send(request, {}); });
    EXPECT_TRUE(error.isTimeout());
    EXPECT_EQ(error.message(), "operation timed out");
    // Well short of the 10 s after which the handler would answer, so the limit of 300 ms must
    // have ended the request.
    EXPECT_LT(Clock::now() - start, 3s);
  };
  // The profile's idle limit, and a request's own limit over a long profile.
  expectTimeout(transportWith(300ms, 60s), {.url = server.url("/stall")});
  expectTimeout(transportWith(60s, 60s), {.url = server.url("/stall"), .timeout = 300ms});
  // A request's own limit also lengthens a short profile's.
  const auto response = transportWith(300ms, 60s)->send({.url = server.url("/slow"), .timeout = 5s}, {});
  EXPECT_EQ(response.body, "in time");
}

TEST(CurlTransportTest, ATransferThatNeverIdlesStopsAtTheTotalLimit) {
  Gate gate;
  LoopbackServer server([&](httplib::Server& s) { s.Get("/stream", endlessStream(gate)); });
  OpenOnExit release{gate};
  const auto start = Clock::now();
  // Data comes every 50 ms, so the idle limit of 2 s never runs out and only the total of 600 ms
  // can end the transfer. The check that it took less than 2 s also rules out that the idle limit
  // did it.
  const auto error =
      transportErrorOf([&] { transportWith(2s, 600ms)->send({.url = server.url("/stream")}, {}); });
  EXPECT_EQ(error, TransportError(Kind::timeout, "operation timed out"));
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(CurlTransportTest, RedirectsAreFollowedAsBrowsersFollowThem) {
  Recorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/old", [](const auto&, httplib::Response& response) { response.set_redirect("/new"); });
    // A 303 asks for the target with GET and without the body, whatever the first method was. /new
    // has no POST handler, so repeating the POST there would fail.
    s.Post("/form", [](const auto&, httplib::Response& response) { response.set_redirect("/new", 303); });
    s.Get("/new", [&](const auto& request, httplib::Response& response) {
      recorder(request);
      response.set_header("X-Final", "yes");
      response.set_content("arrived", "text/plain");
    });
  });
  const auto transport = quickTransport();
  auto response = transport->send({.url = server.url("/old")}, {});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrived");
  EXPECT_EQ(response.headers.value("X-Final"), "yes");
  // Only the headers of the last answer are kept; a Location here would be left over from the
  // redirect before it.
  EXPECT_EQ(response.headers.value("Location"), std::nullopt);

  response = transport->send({"POST", server.url("/form"), {}, HTTPBody::data("a=1")}, {});
  EXPECT_EQ(response.body, "arrived");
  EXPECT_EQ(recorder.last().method, "GET");
}

TEST(CurlTransportTest, EncodedBodiesAreNotDecoded) {
  TempDir dir;
  // Starts with the two bytes that mark gzip and goes on with plain text. An attempt to decode it
  // would fail, so getting it back unchanged shows that none was made.
  const std::string raw = "\x1f\x8b not really gzip";
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/coded", [&](const auto&, httplib::Response& response) {
      response.set_header("Content-Encoding", "gzip");
      response.set_content(raw, "application/octet-stream");
    });
  });
  const auto transport = quickTransport();
  EXPECT_EQ(transport->send({.url = server.url("/coded")}, {}).body, raw);
  EXPECT_EQ(transport->download({.url = server.url("/coded")}, dir / "file", {}).status, 200);
  EXPECT_EQ(readFile(dir / "file"), raw);
}

TEST(CurlTransportTest, ADownloadReplacesTheDestinationOnlyWhenComplete) {
  TempDir dir;
  writeFile(dir / "audio.ogg", "old");
  const std::string body = binaryBytes(1536 * 1024);
  std::optional<std::string> destinationWhileArriving;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/audio", [&](const auto&, httplib::Response& response) {
      response.set_header("ETag", "\"e1\"");
      response.set_content_provider(
          body.size(), "audio/ogg", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // On the first call none of the body has been sent yet, so the old content must still
            // be in place although a 200 is already on its way.
            if (offset == 0) destinationWhileArriving = readFile(dir / "audio.ogg");
            // At most 64 KiB a call, so the 1536 KiB go out in 24 pieces. The remaining length is
            // the bound that keeps the last piece inside the body.
            const std::size_t length = std::min<std::size_t>(64 * 1024, body.size() - offset);
            return sink.write(body.data() + offset, length);
          });
    });
  });
  const auto response = quickTransport()->download({.url = server.url("/audio")}, dir / "audio.ogg", {});
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(response.headers.value("etag"), "\"e1\"");
  EXPECT_EQ(destinationWhileArriving, "old");
  EXPECT_TRUE(readFile(dir / "audio.ogg") == body);
  // The response carries the hash of the stored file, so a caller need not read the file again to
  // get it.
  EXPECT_EQ(response.fileSHA256, Digest::sha256Hex(body));
  // The destination is the only entry, so whatever the body was collected in has been renamed or
  // removed.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"audio.ogg"});
}

TEST(CurlTransportTest, AFailedDownloadReturnsTheErrorBodyAndLeavesTheDestination) {
  TempDir dir;
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/missing", [](const auto&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such file", "text/plain");
    });
  });
  const auto transport = quickTransport();
  // An error body goes to response.body and not to the file, so no destination appears here and an
  // existing one keeps its content below.
  auto response = transport->download({.url = server.url("/missing")}, dir / "new.ogg", {});
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "no such file");
  EXPECT_TRUE(entries(dir.path()).empty());

  writeFile(dir / "kept.ogg", "kept");
  response = transport->download({.url = server.url("/missing")}, dir / "kept.ogg", {});
  EXPECT_EQ(response.body, "no such file");
  EXPECT_EQ(readFile(dir / "kept.ogg"), "kept");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"kept.ogg"});

  // An error answer needs no folder to land in.
  response = transport->download({.url = server.url("/missing")}, dir / "no-folder" / "new.ogg", {});
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "no such file");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"kept.ogg"});
}

TEST(CurlTransportTest, AFailedDownloadKeepsOnlyTheBeginningOfALongErrorBody) {
  TempDir dir;
  const std::string longError = binaryBytes(8 << 20);
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/broken", [&](const auto&, httplib::Response& response) {
      response.status = 500;
      response.set_content(longError, "text/plain");
    });
  });
  const auto response = quickTransport()->download({.url = server.url("/broken")}, dir / "file", {});
  EXPECT_EQ(response.status, 500);
  // Needed beside the prefix check, since an empty string is a prefix of everything.
  EXPECT_FALSE(response.body.empty());
  // Of the 8 MiB sent, at most 65,536 bytes may stay in memory, and they must be the first ones.
  EXPECT_LE(response.body.size(), 64u * 1024);
  EXPECT_TRUE(longError.starts_with(response.body));
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(CurlTransportTest, DownloadFileFailuresAreFileSystemErrors) {
  TempDir dir;
  int requests = 0;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/file", [&](const auto&, httplib::Response& response) {
      ++requests;
      response.set_content("new", "text/plain");
    });
  });
  const auto transport = quickTransport();
  try {
    transport->download({.url = server.url("/file")}, dir / "no-folder" / "file", {});
    FAIL() << "downloaded into a missing folder";
  } catch (const FileSystemError& error) {
    // ENOENT comes from creating the file in a folder that does not exist; the download does not
    // make the folder.
    EXPECT_EQ(error, FileSystemError("create", ENOENT));
  }
  // The file is made only once a 2xx body begins.
  EXPECT_EQ(requests, 1);

  // A destination that cannot be replaced stays as it was.
  writeFile(dir / "taken" / "inside", "old");
  try {
    transport->download({.url = server.url("/file")}, dir / "taken", {});
    FAIL() << "replaced a folder";
  } catch (const FileSystemError& error) {
    // A file cannot be renamed onto a folder, so this fails only at the last step, after the body
    // has arrived. The collected file must then be removed, which the listing below checks.
    EXPECT_EQ(error.operation(), "rename");
  }
  EXPECT_EQ(readFile(dir / "taken" / "inside"), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken"});
}

TEST(CurlTransportTest, ProgressIsReportedEveryHalfSecondWithGrowingCounts) {
  TempDir dir;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/slow", [&](const auto&, httplib::Response& response) {
      response.set_content_provider(8000, "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      // Eight pieces of 1000 bytes with 200 ms before each make
                                      // the 8000 bytes last about 1.6 s, long enough for several
                                      // reports.
                                      std::this_thread::sleep_for(200ms);
                                      return sink.write(std::string(1000, 'p').data(), 1000);
                                    });
    });
  });
  std::mutex mutex;
  std::vector<std::int64_t> reports;
  // The reports may come from another thread than the test's, so the list is guarded here and
  // copied under the same lock below.
  const auto record = [&](std::int64_t count) {
    std::lock_guard lock(mutex);
    reports.push_back(count);
  };
  const auto response = quickTransport()->download({.url = server.url("/slow")}, dir / "file", record, {});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(readFile(dir / "file").size(), 8000u);
  const auto reported = [&] {
    std::lock_guard lock(mutex);
    return reports;
  };
  const auto whenReturned = reported();
  // About 1.6 s of transfer: a report at 0.5, 1.0 and 1.5 s, and one when it ends.
  EXPECT_GE(whenReturned.size(), 2u);
  EXPECT_LE(whenReturned.size(), 5u);
  EXPECT_TRUE(std::ranges::is_sorted(whenReturned));
  EXPECT_TRUE(
      std::ranges::all_of(whenReturned, [](std::int64_t count) { return count >= 0 && count <= 8000; }));
  // Reporting ends with the download.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(reported(), whenReturned);
}

TEST(CurlTransportTest, StoppingADownloadHalfWayEndsItWithCancellation) {
  TempDir dir;
  Gate gate;
  LoopbackServer server([&](httplib::Server& s) { s.Get("/long", endlessStream(gate)); });
  OpenOnExit release{gate};
  std::stop_source stop;
  std::atomic<Clock::time_point> stoppedAt{};
  const auto stopOnceArriving = [&](std::int64_t count) {
    // Waits for the first report of received bytes, so the stop falls in the middle of the
    // transfer. Asking only once keeps stoppedAt at the first request to stop; it is set before
    // that request, so the time measured covers the whole reaction.
    if (count > 0 && !stop.stop_requested()) {
      stoppedAt = Clock::now();
      stop.request_stop();
    }
  };
  EXPECT_THROW(quickTransport()->download({.url = server.url("/long")}, dir / "file", stopOnceArriving,
                                          stop.get_token()),
               CancellationError);
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_LT(Clock::now() - stoppedAt.load(), 1500ms);
  // A cancelled download leaves neither the destination nor a partial file.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(CurlTransportTest, StoppingASendEndsItWithCancellation) {
  Gate gate;
  int requests = 0;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/stall", [&](const auto&, httplib::Response&) {
      ++requests;
      gate.waitFor(10s);
    });
  });
  OpenOnExit release{gate};
  const auto transport = quickTransport();

  // A stop requested beforehand must keep the request from going out at all, hence the count of 0.
  std::stop_source early;
  early.request_stop();
  EXPECT_THROW(transport->send({.url = server.url("/stall")}, early.get_token()), CancellationError);
  EXPECT_EQ(requests, 0);

  std::stop_source stop;
  // Declared after the stop source, so it is joined before the source is destroyed. The 200 ms let
  // the request reach the stalled handler, and the limit of 2 s below is far from the handler's
  // own 10 s.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_THROW(transport->send({.url = server.url("/stall")}, stop.get_token()), CancellationError);
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(CurlTransportTest, TheRetryLoopHonoursRetryAfterFromTheServer) {
  int requests = 0;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/limited", [&](const auto&, httplib::Response& response) {
      if (++requests == 1) {
        response.status = 429;
        response.set_header("Retry-After", "30");
        return;
      }
      response.set_content("done", "text/plain");
    });
  });
  const auto transport = quickTransport();
  std::vector<std::chrono::nanoseconds> waits;
  // Notes each wait and returns at once, so the 30 s asked for by the server cost the test no
  // time.
  const Sleeper recording([&](std::chrono::nanoseconds wait, std::stop_token) { waits.push_back(wait); });
  // The first attempt gets a 429 with Retry-After: 30 and the second the answer. Exactly one wait
  // of 30 s must be recorded: the server's figure replaces the policy's own delay and is not added
  // to it.
  const auto response = RetryPolicy::standard.send(
      recording, {}, [&] { return transport->send({.url = server.url("/limited")}, {}); });
  EXPECT_EQ(response.body, "done");
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{30s});
}

TEST(CurlTransportTest, ARequestThatAsksForDecodingGetsTheResourceItself) {
  TempDir dir;
  const std::string resource = "OggS " + binaryBytes(50'000);
  Recorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/coded", [&](const auto& request, httplib::Response& response) {
      recorder(request);
      response.set_header("Content-Encoding", "gzip");
      response.set_content(test::gzipped(resource), "audio/ogg");
    });
  });
  const auto transport = quickTransport();
  const HTTPRequest request{.url = server.url("/coded"), .decodeContent = true};
  EXPECT_TRUE(transport->send(request, {}).body == resource);
  const auto response = transport->download(request, dir / "audio.ogg", {});
  EXPECT_EQ(response.status, 200);
  // The header still reports how the body travelled, although the file already holds the decoded
  // content. Code that reads this response must not decode a second time.
  EXPECT_EQ(response.headers.value("Content-Encoding"), "gzip");
  EXPECT_TRUE(readFile(dir / "audio.ogg") == resource);
  // The request still asks for no coding of its own accord.
  EXPECT_FALSE(recorder.last().header("Accept-Encoding"));
}

TEST(CurlTransportTest, RedirectsToAnotherOriginCarryNoCredential) {
  Recorder atOrigin;
  Recorder atOther;
  // The lambda's parameter is itself a reference, so the returned handler refers to the caller's
  // Recorder and not to something that ends with this call.
  const auto land = [](Recorder& recorder) {
    return [&recorder](const httplib::Request& request, httplib::Response& response) {
      recorder(request);
      response.set_content("landed", "text/plain");
    };
  };
  // Starts first because the handlers of `origin` need its URL. The two servers differ only in
  // their port, and that is enough to make them different origins.
  LoopbackServer other([&](httplib::Server& s) {
    s.Get("/landing", land(atOther));
    s.Post("/landing", land(atOther));
  });
  LoopbackServer origin([&](httplib::Server& s) {
    const auto redirect = [](std::string to, int status) {
      return [to, status](const auto&, httplib::Response& response) { response.set_redirect(to, status); };
    };
    s.Get("/away", redirect(other.url("/landing"), 302));
    // 307 and 308 repeat the POST with its body, so following them would hand the form to the
    // target; with 302 on a GET only the headers are at stake.
    s.Post("/away", redirect(other.url("/landing"), 307));
    s.Get("/home", redirect("/landing", 302));
    s.Post("/home", redirect("/landing", 308));
    s.Get("/landing", land(atOrigin));
    s.Post("/landing", land(atOrigin));
  });
  const auto refreshForm = HTTPBody::form({{"grant_type", "refresh_token"}, {"refresh_token", "secret"}});
  struct Case {
    std::string name;
    HTTPRequest request;
    // The status returned when the redirect is not followed.
    std::optional<int> notFollowed;
  };
  const std::vector<Case> cases{
      {"an anonymous request follows", {"GET", origin.url("/away"), {{"Accept", "*/*"}}}, std::nullopt},
      {"an API key stays home", {"GET", origin.url("/away"), {{"xi-api-key", "secret"}}}, 302},
      {"a token stays home", {"GET", origin.url("/away"), {{"Authorization", "Bearer secret"}}}, 302},
      {"a body stays home", {"POST", origin.url("/away"), {}, refreshForm}, 307},
      {"a key goes along on the same origin",
       {"GET", origin.url("/home"), {{"xi-api-key", "secret"}}},
       std::nullopt},
      {"a body goes along on the same origin", {"POST", origin.url("/home"), {}, refreshForm}, std::nullopt},
  };
  const auto transport = quickTransport();
  for (const auto& [name, request, notFollowed] : cases) {
    // Both servers are counted, so a request that lands on either of them is noticed, even where
    // the response returned looks right.
    const auto arrivedBefore = atOrigin.seen().size() + atOther.seen().size();
    const auto response = transport->send(request, {});
    const auto arrived = atOrigin.seen().size() + atOther.seen().size();
    if (notFollowed) {
      EXPECT_EQ(response.status, *notFollowed) << name;
      EXPECT_EQ(response.headers.value("Location"), other.url("/landing")) << name;
      EXPECT_EQ(arrived, arrivedBefore) << name;
      continue;
    }
    EXPECT_EQ(response.body, "landed") << name;
    ASSERT_EQ(arrived, arrivedBefore + 1) << name;
  }
  // The anonymous request landed on the other server, so the first entry here is the request with
  // the key and the second the form.
  EXPECT_EQ(atOrigin.seen().at(0).header("xi-api-key"), "secret");
  EXPECT_EQ(atOrigin.seen().at(1).body, "grant_type=refresh_token&refresh_token=secret");
}

TEST(CurlTransportTest, RedirectsNeverLeaveHTTPS) {
  const test::SelfSignedCertificate certificate;
  Recorder plainArrivals;
  Recorder secureArrivals;
  LoopbackServer plain([&](httplib::Server& s) {
    s.Get("/landing", [&](const auto& request, httplib::Response& response) {
      plainArrivals(request);
      response.set_content("plain", "text/plain");
    });
  });
  std::string secureURL;
  // Each server is started after the one its redirects point to: `secure` needs the URL of
  // `plain`, and `upgrading` that of `secure`.
  LoopbackServer secure(
      [&](httplib::Server& s) {
        s.Get("/down", [&](const auto&, httplib::Response& response) {
          response.set_redirect(plain.url("/landing"));
        });
        s.Get("/landing", [&](const auto& request, httplib::Response& response) {
          secureArrivals(request);
          response.set_content("secure", "text/plain");
        });
      },
      certificate.certificate(), certificate.key());
  LoopbackServer upgrading([&](httplib::Server& s) {
    s.Get("/up",
          [&](const auto&, httplib::Response& response) { response.set_redirect(secure.url("/landing")); });
  });
  // The transport trusts the test's own certificate; otherwise the handshake with `secure` would
  // fail before any redirect was seen.
  const auto transport = std::make_shared<CurlTransport>(
      10s, 30s, CurlTransportOptions{.trustedCertificates = certificate.certificate()});

  // This request has no credentials and no body, so only the step from https to http can be what
  // keeps the redirect from being followed. The 302 itself is returned, and the opposite step is
  // followed below.
  const auto down = transport->send({.url = secure.url("/down")}, {});
  EXPECT_EQ(down.status, 302);
  EXPECT_TRUE(plainArrivals.seen().empty());

  const auto up = transport->send({.url = upgrading.url("/up")}, {});
  EXPECT_EQ(up.body, "secure");
  EXPECT_EQ(secureArrivals.seen().size(), 1u);
}

TEST(CurlTransportTest, HeadersThatWouldBreakTheirLineAreRefusedBeforeSending) {
  TempDir dir;
  RawSocketServer server{std::string(okReply)};
  const std::string valueRefused = "refusing header X-Key: line break or NUL in its value";
  const std::string nameRefused = "refusing a header with an invalid name";
  // A line break in a value or a name would start a header of its own, and a NUL would cut the
  // value short in a C string. The length 11 is 6 + 1 + 4, so that the text after the NUL belongs
  // to the value. The messages leave the value out, as it may be a secret, and do not repeat a
  // malformed name.
  const std::vector<std::pair<HTTPHeaders::Field, std::string>> cases{
      {{"X-Key", "secret\r\nX-Injected: 1"}, valueRefused},
      {{"X-Key", "secret\nmore"}, valueRefused},
      {{"X-Key", "secret\rmore"}, valueRefused},
      {{"X-Key", std::string("secret\0more", 11)}, valueRefused},
      {{"X Key", "v"}, nameRefused},
      {{"X-Key:", "v"}, nameRefused},
      {{"X-Key\r\nX-Injected", "v"}, nameRefused},
      {{"", "v"}, nameRefused},
  };
  const auto transport = quickTransport();
  for (const auto& [field, message] : cases) {
    HTTPRequest request{.url = server.url()};
    request.headers.set(field.name, field.value);
    const auto sent = transportErrorOf([&] { transport->send(request, {}); });
    EXPECT_EQ(sent, TransportError(Kind::other, message)) << field.name;
    const auto downloaded = transportErrorOf([&] { transport->download(request, dir / "file", {}); });
    EXPECT_EQ(downloaded, TransportError(Kind::other, message)) << field.name;
  }
  // Covers send and download alike: the refusal comes before anything is sent, and the download
  // has made no file.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(entries(dir.path()).empty());
}

// Accepts connections, reads what the client sends first, and resets the
// connection instead of answering.
class ResettingServer {
public:
  // Binds to port 0, as the address is zeroed, so the system picks a free port and getsockname
  // reads it back. The thread starts last, when the listener is ready; a failure before that
  // throws and leaves no thread behind.
  ResettingServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener_.isOpen() ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 8) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on a loopback port");
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }

  int port() const { return port_; }

private:
  void serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd waiting{listener_.get(), POLLIN, 0};
      // Wakes every 20 ms to look at the stop token, since a blocking accept would keep the
      // destructor waiting. A timeout and an error both lead back to the check.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.isOpen()) continue;
      std::array<char, 4096> buffer{};
      // Waits for the client's first bytes, so the reset hits a request already under way: an HTTP
      // request, or the opening message of a TLS handshake. What was read is of no use.
      [[maybe_unused]] const auto ignored = ::read(connection.get(), buffer.data(), buffer.size());
      // Lingering for zero seconds makes close send a reset instead of an orderly end. The close
      // itself happens when `connection` goes out of scope at the end of this round.
      const linger resetOnClose{1, 0};
      ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
    }
  }

  FileDescriptor listener_;
  int port_ = 0;
  // Declared last so that it is destroyed first: its destructor requests the stop and joins while
  // the listener that serve() uses is still open.
  std::jthread thread_;
};

TEST(CurlTransportTest, AResetConnectionIsALostConnectionAlsoDuringTheTLSHandshake) {
  ResettingServer server;
  // Over https the reset arrives before TLS is established. It must still count as a lost
  // connection that may be tried again, and not as a certificate or protocol failure.
  for (const auto* scheme : {"http", "https"}) {
    const auto error = transportErrorOf([&] {
      quickTransport()->send({.url = fmt::format("{}://127.0.0.1:{}/", scheme, server.port())}, {});
    });
    EXPECT_EQ(error, TransportError(Kind::connect, "connection failed (URLError -1005)")) << scheme;
    EXPECT_TRUE(error.isRetryable()) << scheme;
  }
}

TEST(CurlTransportTest, AFailingProgressReportEndsTheDownloadWithItsError) {
  TempDir dir;
  Gate gate;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/long", endlessStream(gate));
    s.Get("/short", [](const auto&, httplib::Response& response) {
      response.set_content("quick", "application/octet-stream");
    });
  });
  OpenOnExit release{gate};
  const auto failOnceArriving = [](std::int64_t count) {
    // A report of 0 bytes passes, so the exception comes only once data has arrived.
    if (count > 0) throw std::runtime_error("the display is gone");
  };
  // A short download ends before the first tick: only its last report fails.
  for (const auto* path : {"/long", "/short"}) {
    const auto start = Clock::now();
    try {
      quickTransport()->download({.url = server.url(path)}, dir / "file", failOnceArriving, {});
      ADD_FAILURE() << "no failure for " << path;
    } catch (const std::runtime_error& error) {
      // The callback's own exception has to reach the caller of download unchanged, not wrapped in
      // a transport error or turned into a cancellation.
      EXPECT_STREQ(error.what(), "the display is gone") << path;
    }
    EXPECT_LT(Clock::now() - start, 3s) << path;
    // Holds for /short too, where the whole body had arrived: a failing last report still keeps
    // the file from appearing.
    EXPECT_TRUE(entries(dir.path()).empty()) << path;
  }
}

TEST(CurlTransportTest, ManyHeaderLinesAreKeptAndAFloodIsRefused) {
  std::string manyNames = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n";
  for (int index = 0; index < 10'000; ++index) manyNames += fmt::format("X-N{}: {}\r\n", index, index);
  manyNames += "X-Repeated: a\r\nx-repeated: b\r\nX-REPEATED: c\r\n\r\nok";
  RawSocketServer many(manyNames);
  const auto response = quickTransport()->send({.url = many.url()}, {});
  EXPECT_EQ(response.body, "ok");
  // 10,000 numbered names plus Content-Length, Connection and X-Repeated. The three spellings of
  // the last count as one field, its values joined in the order received.
  EXPECT_EQ(response.headers.fields().size(), 10'003u);
  EXPECT_EQ(response.headers.value("x-n9999"), "9999");
  EXPECT_EQ(response.headers.value("X-Repeated"), "a, b, c");

  std::string flood = "HTTP/1.1 200 OK\r\n";
  // Each line is 19 bytes, so the flood comes to 760,000 bytes, against roughly 148,000 for the
  // reply accepted above.
  for (int index = 0; index < 40'000; ++index) flood += "X-Flood: yyyyyyyy\r\n";
  RawSocketServer flooding(flood + "\r\n");
  EXPECT_EQ(transportErrorOf([&] { quickTransport()->send({.url = flooding.url()}, {}); }),
            TransportError(Kind::request, "request failed (URLError -1011)"));
}

TEST(CurlTransportTest, SendKeepsNoLongerBodyThanItsProfileAllows) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/bytes", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(std::string(std::stoul(request.get_param_value("n")), 'b'), "text/plain");
    });
  });
  const auto limited = std::make_shared<CurlTransport>(10s, 30s, CurlTransportOptions{.bodyLimit = 1000});
  const auto url = [&](std::size_t size) { return server.url("/bytes?n=" + std::to_string(size)); };
  // The limit is inclusive: 1000 bytes pass and 1001 fail. A body over the limit is an error and
  // is never returned cut short.
  EXPECT_EQ(limited->send({.url = url(1000)}, {}).body.size(), 1000u);
  const TransportError tooLong(Kind::other, "network error (URLError -1103)");
  EXPECT_EQ(transportErrorOf([&] { limited->send({.url = url(1001)}, {}); }), tooLong);
  EXPECT_EQ(transportErrorOf(
                [&] { CurlTransport::api()->send({.url = url(CurlTransport::apiBodyLimit + 1)}, {}); }),
            tooLong);
}

TEST(CurlTransportTest, RequestsShareConnectionsButNothingElse) {
  std::mutex mutex;
  std::vector<int> ports;
  Recorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/visit", [&](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex);
        // The client's port identifies its connection: equal ports in successive requests mean
        // that the connection was used again.
        ports.push_back(request.remote_port);
      }
      recorder(request);
      response.set_header("Set-Cookie", "session=abc");
      response.set_content("hello", "text/plain");
    });
  });
  const auto transport = quickTransport();
  // The extra header and the timeout belong to this request alone. The later ones run over the
  // same connection and must show neither the header nor the cookie that the server sets each
  // time.
  transport->send({.url = server.url("/visit"), .headers = {{"X-First", "1"}}, .timeout = 5s}, {});
  transport->send({.url = server.url("/visit")}, {});
  transport->send({.url = server.url("/visit")}, {});
  const auto seen = recorder.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[1], ports[2]);
  EXPECT_EQ(seen[0].header("X-First"), "1");
  for (std::size_t index = 1; index < seen.size(); ++index) {
    EXPECT_FALSE(seen[index].header("X-First")) << index;
    EXPECT_FALSE(seen[index].header("Cookie")) << index;
  }
}

TEST(CurlTransportTest, ThreadsShareOneTransport) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_param_value("v"), "text/plain");
    });
  });
  const auto transport = quickTransport();
  std::atomic<int> wrong{0};
  {
    // The inner block joins all threads before the counter is read.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 8; ++thread) {
      threads.emplace_back([&, thread] {
        for (int index = 0; index < 25; ++index) {
          // Values are distinct across all 200 requests, from 0 to 24 for the first thread up to
          // 700 to 724 for the last, so an answer handed to the wrong thread cannot go unnoticed.
          const auto value = std::to_string(thread * 100 + index);
          if (transport->send({.url = server.url("/echo?v=" + value)}, {}).body != value) ++wrong;
        }
      });
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Prints how each request ended.
void requestThroughTheDamagedLibrary() {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
  });
  TempDir dir;
  const auto transport = quickTransport();
  const std::vector<std::pair<std::string, std::function<void()>>> requests{
      {"send", [&] { transport->send({.url = server.url()}, {}); }},
      {"download", [&] { transport->download({.url = server.url()}, dir / "body", {}); }},
  };
  // Each request has its own try block, so the second runs after the first has failed. Results go
  // to stderr as text, because this function runs in another process and the test can only compare
  // what it prints.
  for (const auto& [name, request] : requests) {
    try {
      request();
      fmt::print(stderr, "{} succeeded\n", name);
    } catch (const TransportError& error) {
      fmt::print(stderr, "{}: {} (retryable: {})\n", name, error.message(), error.isRetryable());
    }
  }
  fmt::print(stderr, "downloaded file: {}\n", std::filesystem::exists(dir / "body"));
}

// Each request, not only the first, fails as a request that cannot be made,
// naming the library; none crashes and none passes for a success.
TEST(CurlTransportTest, ADamagedLibcurlFailsEachRequestNamingIt) {
  const test::DamagedLibrariesFirst damaged;
  // The text is a regular expression, hence the escaped dots and brackets. Its second line can
  // only appear if the process survived the first failure, and the last one shows that the failed
  // download left no file.
  damaged.expectInNewProcess(requestThroughTheDamagedLibrary,
                             "send: cannot load libcurl\\.so\\.4 \\(retryable: false\\)\n"
                             "download: cannot load libcurl\\.so\\.4 \\(retryable: false\\)\n"
                             "downloaded file: false\n");
}

} // namespace
} // namespace velmora
