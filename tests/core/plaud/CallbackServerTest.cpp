/*
 * Drives CallbackServer over real loopback sockets and checks both of its outputs: the bytes the
 * browser receives, and the code or failure that waitForCode hands to the caller. As a rule
 * waitForCode runs on a second thread while the test thread plays the browser through RawClient.
 * The server listens from bind on, so a client may connect before the wait starts and is served
 * once it does. A wait ends with the first redirect it accepts or refuses, a timeout or a
 * cancellation; stray requests don't end it.
 */
#include "core/plaud/CallbackServer.h"
#include "core/foundation/CancellationError.h"
#include "core/plaud/PlaudError.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

const std::string expectedState = "S";

// A plain TCP client for the tests' raw requests.
class RawClient {
public:
  // A failed connect is recorded and not asserted, since a machine without an IPv6 loopback is a
  // legal outcome for one of the tests.
  RawClient(std::uint16_t port, bool ipv6 = false) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ipv6) {
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(port);
      address.sin6_addr = in6addr_loopback;
      connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
  }
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    // The server may already have closed the connection. Without MSG_NOSIGNAL the send would then
    // raise SIGPIPE and kill the test process instead of failing this check.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Closes just the sending half: the server sees the end of the request, and the answer can still
  // be received.
  void finishSending() { ::shutdown(fd_, SHUT_WR); }
  // Everything the server sends until it closes; stops after `limit`.
  std::string receiveAll(std::chrono::milliseconds limit = 5s) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd polled{fd_, POLLIN, 0};
      // Waits in slices of 50 ms, so the deadline is checked again even if the server stays quiet.
      if (::poll(&polled, 1, 50) <= 0) continue;
      char chunk[4096];
      const auto count = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero is an orderly close and a negative count an error such as a reset; both count as
      // closed. Running into the deadline leaves the flag false, which lets tests tell a close
      // from silence.
      if (count <= 0) {
        closedByServer_ = true;
        break;
      }
      bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return bytes;
  }
  bool closedByServer() const { return closedByServer_; }

private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByServer_ = false;
};

// Repeats the server's page exactly, because the tests compare whole responses. The message goes
// in unescaped.
std::string page(const std::string& message) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>velmora</title></head>"
         "<body style=\"font-family:system-ui;margin:3em\"><p>" +
         message + "</p></body></html>";
}

// The Content-Length is counted from the body, so only the status line and message vary between
// tests. Header order matters, as the comparison is byte for byte.
std::string answer(const std::string& statusLine, const std::string& message) {
  const auto body = page(message);
  return "HTTP/1.1 " + statusLine +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: test\r\n\r\n";
}

// Sends one request and returns what came back once the server closed.
std::string roundTrip(std::uint16_t port, const std::string& request) {
  RawClient client(port);
  EXPECT_TRUE(client.connected());
  client.send(request);
  auto response = client.receiveAll();
  EXPECT_TRUE(client.closedByServer());
  return response;
}

class CallbackServerTest : public ::testing::Test {
protected:
  // Port 0 lets the system pick a free port, which tests read back through port(). The 300 ms
  // limit how long one client may stay silent, not the whole wait.
  std::unique_ptr<CallbackServer> server = CallbackServer::bind(0, 300ms);

  // The task uses the fixture's server from another thread, so the wait must be over before a test
  // replaces or resets the server. A future from std::async also blocks in its destructor until
  // the task ends.
  std::future<std::string> waitInBackground(std::chrono::nanoseconds timeout = 10s,
                                            std::stop_token stop = {}) {
    return std::async(std::launch::async,
                      [this, timeout, stop] { return server->waitForCode(expectedState, timeout, stop); });
  }

  // get() rethrows what the wait threw and can be called once per future. A CancellationError
  // isn't caught here and reaches the test.
  static std::string failureOf(std::future<std::string>& wait) {
    try {
      wait.get();
    } catch (const PlaudError& error) {
      return error.description();
    }
    return "no failure";
  }
};

TEST_F(CallbackServerTest, TheRedirectWithTheRightStateGivesTheCode) {
  auto wait = waitInBackground();
  EXPECT_EQ(roundTrip(server->port(), get("/auth/callback?code=abc&state=S")),
            answer("200 OK", "velmora is logged in. You can close this tab."));
  EXPECT_EQ(wait.get(), "abc");
}

TEST_F(CallbackServerTest, RefusedRedirectsEndTheLogin) {
  struct Case {
    std::string target;
    std::string page;
    std::string failure;
  };
  // An error parameter is judged first: access_denied is reported even with the wrong state T. A
  // missing state counts as a mismatch. In error text a run of control characters becomes one
  // space, so denied, CR, LF, Injected reads "denied Injected"; the direction mark at the end
  // vanishes, and 15,000 letters are cut to 100 plus an ellipsis.
  const std::vector<Case> cases{
      {"/auth/callback?code=abc&state=T", "Login failed: state mismatch. You can close this tab.",
       "login failed: state mismatch in callback; login rejected"},
      {"/auth/callback?code=abc", "Login failed: state mismatch. You can close this tab.",
       "login failed: state mismatch in callback; login rejected"},
      {"/auth/callback?error=access_denied&error_description=User+cancelled&state=T",
       "Login was not completed. You can close this tab.",
       "login failed: authorization denied: access_denied User cancelled"},
      {"/auth/callback?error=access_denied", "Login was not completed. You can close this tab.",
       "login failed: authorization denied: access_denied"},
      {"/auth/callback?code=&state=S", "Login failed: no code. You can close this tab.",
       "login failed: callback without code"},
      {"/auth/callback?state=S", "Login failed: no code. You can close this tab.",
       "login failed: callback without code"},
      // Control characters never reach the code exchange or a failure's text.
      {"/auth/callback?code=a%0D%0Ab&state=S", "Login failed: invalid code. You can close this tab.",
       "login failed: callback with an invalid code"},
      {"/auth/callback?code=a%00b&state=S", "Login failed: invalid code. You can close this tab.",
       "login failed: callback with an invalid code"},
      {"/auth/callback?code=abc&state=S%0A", "Login failed: state mismatch. You can close this tab.",
       "login failed: state mismatch in callback; login rejected"},
      {"/auth/callback?error=denied%0D%0AInjected:+yes&error_description=two%0Alines%E2%80%AE",
       "Login was not completed. You can close this tab.",
       "login failed: authorization denied: denied Injected: yes two lines"},
      {"/auth/callback?error=" + std::string(15'000, 'x'), "Login was not completed. You can close this tab.",
       "login failed: authorization denied: " + std::string(100, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    // A refusal ends the wait for good, so each case needs a new server. The old one is still
    // bound during this call, which doesn't matter with ports picked by the system.
    server = CallbackServer::bind(0, 300ms);
    auto wait = waitInBackground();
    EXPECT_EQ(roundTrip(server->port(), get(c.target)), answer("400 Bad Request", c.page))
        << c.target.substr(0, 80);
    EXPECT_EQ(failureOf(wait), c.failure) << c.target.substr(0, 80);
  }
}

TEST_F(CallbackServerTest, NothingIsLookedAtAfterARefusal) {
  auto wait = waitInBackground();
  roundTrip(server->port(), get("/auth/callback?code=abc&state=T"));
  EXPECT_EQ(failureOf(wait), "login failed: state mismatch in callback; login rejected");
  // The system still completes the connection, as the port is listening, but no wait is running to
  // answer it. A correct state that arrives after the refusal therefore gets nothing.
  RawClient late(server->port());
  late.send(get("/auth/callback?code=abc&state=S"));
  EXPECT_EQ(late.receiveAll(500ms), "");
}

TEST_F(CallbackServerTest, StrayRequestsGetNotFoundAndTheWaitGoesOn) {
  auto wait = waitInBackground();
  // Only GET in capitals on the exact path counts. The POST, the trailing slash and the lower-case
  // "get" carry the right state and still neither give a code nor end the wait.
  for (const auto* request :
       {"GET /favicon.ico HTTP/1.1\r\n\r\n", "POST /auth/callback?code=a&state=S HTTP/1.1\r\n\r\n",
        "GET /auth/callback/?code=a&state=S HTTP/1.1\r\n\r\n",
        "get /auth/callback?code=a&state=S HTTP/1.1\r\n\r\n", "GET\r\n\r\n"})
    EXPECT_EQ(roundTrip(server->port(), request), answer("404 Not Found", "Not found")) << request;

  // Unlike a silent client, this one closes its sending side, so the server knows that the request
  // is complete and empty, and answers it.
  RawClient empty(server->port());
  empty.finishSending();
  EXPECT_EQ(empty.receiveAll(), answer("404 Not Found", "Not found")) << "empty request";

  roundTrip(server->port(), get("/auth/callback?code=late&state=S"));
  EXPECT_EQ(wait.get(), "late");
}

TEST_F(CallbackServerTest, ASilentClientIsClosedWithoutAnswer) {
  auto wait = waitInBackground();
  RawClient silent(server->port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.receiveAll(), "");
  EXPECT_TRUE(silent.closedByServer());
  // Checks for 250 ms and not the full 300, because the server may have begun to count before
  // start was read.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  roundTrip(server->port(), get("/auth/callback?code=abc&state=S"));
  EXPECT_EQ(wait.get(), "abc");
}

TEST_F(CallbackServerTest, AnOverlongRequestIsJudgedOnWhatWasRead) {
  auto wait = waitInBackground();
  RawClient client(server->port());
  // 20 KiB without an empty line; the client never finishes sending.
  client.send("GET /auth/callback?code=big&state=S HTTP/1.1\r\nX-Padding: " + std::string(20 * 1024, 'a'));
  // The request line arrived whole, so it decides, though the headers never end. Waiting for the
  // empty line would leave this client without an answer.
  EXPECT_EQ(client.receiveAll(), answer("200 OK", "velmora is logged in. You can close this tab."));
  EXPECT_EQ(wait.get(), "big");
}

TEST_F(CallbackServerTest, RequestDataNeverReachesThePage) {
  auto wait = waitInBackground();
  const auto response =
      roundTrip(server->port(), get("/auth/callback?error=%3Cscript%3Ealert(1)%3C/script%3E"));
  // The page shows a fixed message. The decoded tag appears in the failure's text alone, as the
  // last check shows.
  EXPECT_EQ(response.find("<script>"), std::string::npos);
  EXPECT_EQ(response, answer("400 Bad Request", "Login was not completed. You can close this tab."));
  EXPECT_EQ(failureOf(wait), "login failed: authorization denied: <script>alert(1)</script>");
}

// Takes every free file descriptor of the process but `spare`, until released.
class DescriptorShortage {
public:
  // Lowers the soft limit to at most 1024, so that filling the table stays quick, then opens
  // /dev/null until that fails. Closing the last few again leaves exactly `spare` free, or fewer
  // if not that many were opened.
  explicit DescriptorShortage(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    for (int count = 0; count < spare && !held_.empty(); ++count) {
      ::close(held_.back());
      held_.pop_back();
    }
  }
  ~DescriptorShortage() { release(); }
  // A copy would close the same descriptor numbers a second time, by when they may belong to
  // something else.
  DescriptorShortage(const DescriptorShortage&) = delete;
  DescriptorShortage& operator=(const DescriptorShortage&) = delete;

  // Runs twice when a test releases early, since the destructor calls it too; the cleared list
  // makes the second run close nothing. There is no lock, so calls from two threads must be
  // ordered, as the join in the test below does.
  void release() {
    for (const int fd : held_) ::close(fd);
    held_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

private:
  rlimit saved_{};
  std::vector<int> held_;
};

// Counts the calling thread only, so the code measured has to run on that same thread. Time spent
// asleep adds nothing, which separates waiting from spinning.
std::chrono::nanoseconds threadCPUTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Out of descriptors, a queued connection cannot be taken until some are
// freed: the server waits for that without spinning and then serves it. With
// one descriptor left, the connection is served as any other.
TEST_F(CallbackServerTest, ShortOfDescriptorsTheServerWaitsAndServes) {
  struct Case {
    std::string name;
    // Besides the two that the wait itself opens.
    int spare;
    // When empty, nothing is freed until the wait has returned.
    std::optional<std::chrono::milliseconds> freedAfter;
  };
  const std::vector<Case> cases{{"none left for the connection", 0, 500ms},
                                {"one left for the connection", 1, std::nullopt}};
  for (const auto& c : cases) {
    server = CallbackServer::bind(0, 300ms);
    // Has to connect before the shortage begins, as its own socket needs a descriptor.
    RawClient client(server->port());
    client.send(get("/auth/callback?code=abc&state=S"));

    std::promise<DescriptorShortage*> taken;
    // Blocks on the future until the shortage exists. The pointer stays valid because the thread
    // is joined before the scope that owns the shortage ends.
    std::thread releaser([&, future = taken.get_future()]() mutable {
      auto* shortage = future.get();
      if (!c.freedAfter) return;
      std::this_thread::sleep_for(*c.freedAfter);
      shortage->release();
    });
    std::string code;
    std::chrono::nanoseconds cpu{};
    {
      // Leaves two free descriptors in the first case and three in the second.
      DescriptorShortage shortage(2 + c.spare);
      taken.set_value(&shortage);
      const auto before = threadCPUTime();
      // The exception becomes text because one that left this scope would destroy the releaser
      // while it is still joinable, and that ends the program.
      try {
        code = server->waitForCode(expectedState, 10s);
      } catch (const std::exception& error) {
        code = error.what();
      }
      cpu = threadCPUTime() - before;
      releaser.join();
    }
    EXPECT_EQ(code, "abc") << c.name;
    // In the first case the wait lasts about 500 ms, so a busy loop would use far more than 200 ms
    // of processor time.
    EXPECT_LT(cpu, 200ms) << c.name << ": the wait spun";
    EXPECT_EQ(client.receiveAll(), answer("200 OK", "velmora is logged in. You can close this tab."))
        << c.name;
  }
}

TEST_F(CallbackServerTest, TimesOutWithoutTheBrowser) {
  // Here the 300 ms limit the whole wait, and no client ever connects.
  auto wait = waitInBackground(300ms);
  EXPECT_EQ(failureOf(wait), "login failed: timed out waiting for the browser");
}

TEST_F(CallbackServerTest, ACancelledWaitLeavesThePortFreeForTheNextLogin) {
  const auto port = server->port();
  std::stop_source stop;
  auto wait = waitInBackground(10s, stop.get_token());
  // Gives the background thread time to enter the wait, so that the stop interrupts a running
  // wait.
  std::this_thread::sleep_for(50ms);
  stop.request_stop();
  EXPECT_THROW(wait.get(), CancellationError);
  // Needed before the bind below: the assignment destroys the old server only after the new one
  // has been made, and until then the port would be taken.
  server->close();

  server = CallbackServer::bind(port, 300ms);
  auto next = waitInBackground();
  roundTrip(port, get("/auth/callback?code=again&state=S"));
  EXPECT_EQ(next.get(), "again");
}

TEST_F(CallbackServerTest, BindsAgainRightAfterAnsweredConnections) {
  const auto port = server->port();
  auto wait = waitInBackground();
  roundTrip(port, get("/auth/callback?code=abc&state=S"));
  wait.get();
  // Destroyed first for the same reason: assigning over it would keep the old listener alive
  // during the bind.
  server.reset();
  // The answered connection lingers on this port; a new login still binds.
  EXPECT_NO_THROW(server = CallbackServer::bind(port, 300ms));
}

TEST_F(CallbackServerTest, APortInUseNamesTheLsofCommand) {
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address has port 0, so the system picks one, and getsockname below reads it back.
  // Listening matters too: on Linux a listening socket blocks a second bind even with address
  // reuse on.
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
  const auto port = std::to_string(ntohs(address.sin_port));
  try {
    CallbackServer::bind(ntohs(address.sin_port));
    ADD_FAILURE() << "bound a taken port";
  } catch (const PlaudError& error) {
    EXPECT_EQ(error.kind(), PlaudError::Kind::login);
    EXPECT_EQ(error.description(), "login failed: port " + port +
                                       " is in use; find the process with `lsof -nP -iTCP:" + port +
                                       " -sTCP:LISTEN`");
  }
  ::close(other);
}

TEST_F(CallbackServerTest, ListensOnTheIPv6LoopbackWhereThereIsOne) {
  // Connects before the skip is decided, which does no harm, as a failed connect is only recorded.
  // Where the server does listen, the connection waits in the queue until the wait begins.
  RawClient probe(server->port(), true);
  if (!server->listensOnIPv6()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  ASSERT_TRUE(probe.connected());
  auto wait = waitInBackground();
  probe.send(get("/auth/callback?code=six&state=S"));
  EXPECT_EQ(probe.receiveAll(), answer("200 OK", "velmora is logged in. You can close this tab."));
  EXPECT_EQ(wait.get(), "six");
}

TEST(ParseFormTest, DecodesQueries) {
  // Broken escapes such as %zz and %4 stay as written, the last of two equal names wins, and empty
  // pieces between "&" are skipped. Only the first "=" splits, so k=a=b gives "a=b". Names are
  // decoded like values, and the byte FF, which is no valid UTF-8, becomes the replacement
  // character EF BF BD.
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> cases{
      {"code=a%2Bb%3D", {{"code", "a+b="}}},
      {"code=a+b", {{"code", "a b"}}},
      {"code=%zz&x=%4", {{"code", "%zz"}, {"x", "%4"}}},
      {"code=1&code=2", {{"code", "2"}}},
      {"&&flag&e=", {{"flag", ""}, {"e", ""}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"n%61me=%C3%A9", {{"name", "\xc3\xa9"}}},
      {"bad=%FF", {{"bad", "\xef\xbf\xbd"}}},
  };
  for (const auto& [query, fields] : cases) EXPECT_EQ(parseForm(query), fields) << query;
}

} // namespace
} // namespace velmora
