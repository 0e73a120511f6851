#pragma once

#include "core/audio/FFmpegAudioDecoder.h"
#include "core/foundation/Log.h"
#include "core/http/CurlTransport.h"
#include "core/jobs/BufferedStream.h"
#include "core/jobs/JobDependencies.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/jobs/SyncLock.h"
#include "core/settings/Config.h"
#include "support/FakePlaudService.h"
#include "support/HookedTransport.h"
#include "support/LogCapture.h"
#include "support/LoopbackTransport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

// Runs bodies of the tests' own in the coordinator's job slot.
class JobSlotProbe {
public:
  static JobReport perform(SyncCoordinator& coordinator, JobKind kind, JobOrigin origin,
                           SyncCoordinator::Body body, std::stop_token stop = {}) {
    return coordinator.perform(kind, origin, std::move(body), std::move(stop));
  }
};

} // namespace velmora

namespace velmora::test {

inline constexpr auto patience = std::chrono::seconds(20);

// The one reader of a stream, keeping what it is handed.
template <typename T> class StreamRecorder {
public:
  explicit StreamRecorder(const BufferedStream<T>& stream)
      : subscription_(stream.subscribe([this](const T& value) {
          std::lock_guard lock(mutex_);
          values_.push_back(value);
          arrived_.notify_all();
        })) {}

  std::vector<T> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  // Waits until `count` values have arrived and returns them all.
  std::vector<T> waitFor(std::size_t count) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, patience, [&] { return values_.size() >= count; });
    EXPECT_GE(values_.size(), count) << "the stream did not deliver in time";
    return values_;
  }
  // Ends the subscription once everything published so far has been handed
  // over, and returns all the values.
  std::vector<T> drain() {
    { auto ended = std::move(subscription_); }
    return values();
  }
  // Waits until a value satisfies `found`.
  bool waitUntil(const std::function<bool(const T&)>& found) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, patience, [&] {
      for (const auto& value : values_)
        if (found(value)) return true;
      return false;
    });
  }

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<T> values_;
  // Last, so that delivery stops before the values go.
  typename BufferedStream<T>::Subscription subscription_;
};

// The built-in configuration with its application-support folder in `dir`
// and the Plaud service at `plaud`.
inline Config jobConfig(const TempDir& dir, const FakePlaudService* plaud = nullptr) {
  auto config = Config::defaults(dir / "home", dir / "support");
  config.settings.requestDelayMs = 0;
  if (plaud) {
    config.apiBase = plaud->apiBase();
    config.authURL = plaud->authURL();
    config.clientID = "test-client";
  }
  return config;
}

// Dependencies that reach the world only over the loopback: real HTTP, a
// browser that does what `browser` does, no waiting between retries, a
// Trash that records instead of moving, and the real audio reader.
inline JobDependencies jobDependencies(std::shared_ptr<UrlOpener> browser = nullptr,
                                       std::chrono::milliseconds loginTimeout = std::chrono::seconds(10)) {
  const auto transport = loopbackTransport();
  const auto audio = std::make_shared<FFmpegAudioDecoder>();
  return JobDependencies{
      transport,
      transport,
      WallClock::system(),
      "UTC",
      PlaudClient::Options{std::chrono::nanoseconds::zero(), RetryPolicy::immediate, Sleeper::none(),
                           LinkPolicy::allowAny, true, WallClock::system()},
      Trash([](const std::filesystem::path&) {}),
      std::move(browser),
      [loginTimeout](const Config& config) {
        auto parameters = LoginParameters::fromConfig(config);
        parameters.port = 0;
        parameters.timeout = loginTimeout;
        return parameters;
      },
      // The real re-rendering of transcripts with the speaker names.
      JobDependencies::renderSpeakerNames,
      transport,
      // No model hub: a test that downloads names its own.
      "http://127.0.0.1:1",
      transport,
      transport,
      audio,
      audio,
      transport,
      // No on-device engine.
      nullptr,
      JobDependencies::recordStorageDeletions,
      // No environment to override the settings.
      Environment{},
  };
}

// A Trash that moves each item into `folder`, numbered in the order they
// came, and tells what it holds as a desktop's does: where each item came
// from is noted beside the folder before the move, and an item noted but
// not there (a kill between the two) is not held.
inline Trash trashInto(const std::filesystem::path& folder) {
  const auto origins = folder.parent_path() / (folder.filename().string() + ".origins");
  return Trash(
      [folder, origins](const std::filesystem::path& item) {
        std::filesystem::create_directories(folder);
        const auto count = std::distance(std::filesystem::directory_iterator(folder), {});
        const auto name = std::to_string(count) + " " + item.filename().string();
        std::ofstream(origins, std::ios::app) << name << '\t' << item.string() << '\n' << std::flush;
        std::filesystem::rename(item, folder / name);
      },
      [folder, origins](const std::filesystem::path& within) {
        std::vector<Trash::Item> items;
        std::ifstream noted(origins);
        for (std::string line; std::getline(noted, line);) {
          const auto tab = line.find('\t');
          const Trash::Item item{line.substr(tab + 1), folder / line.substr(0, tab)};
          const auto relative = item.originalPath.lexically_relative(within);
          if (tab != std::string::npos && std::filesystem::exists(item.path) && !relative.empty() &&
              *relative.begin() != "..")
            items.push_back(item);
        }
        return std::optional(items);
      });
}

// The real transport, except that the first request `picks` chooses waits
// until the test lets it go or its job is cancelled: how a test catches a
// job in the middle of a download or an upload.
class HeldTransport : public Transport {
public:
  using Picks = std::function<bool(const HTTPRequest& request, bool download)>;

  HeldTransport(std::shared_ptr<Transport> inner, Picks picks)
      : inner_(std::move(inner)), picks_(std::move(picks)) {}

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    if (picks_(request, false)) holdFirst(stop);
    return inner_->send(request, stop);
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override {
    if (picks_(request, true)) holdFirst(stop);
    return inner_->download(request, destination, stop);
  }

  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, patience, [&] { return held_; }));
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }

private:
  void holdFirst(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (held_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return letGo_; });
  }

  std::shared_ptr<Transport> inner_;
  Picks picks_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool held_ = false;
  bool letGo_ = false;
};

// A second process that takes "sync.lock" at `path` and holds it until
// the object goes.
class LockHolderProcess {
public:
  explicit LockHolderProcess(const std::filesystem::path& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char taken = '0';
      try {
        auto lock = SyncLock::acquire(path);
        taken = '1';
        (void)!::write(ready[1], &taken, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
      } catch (...) {
        (void)!::write(ready[1], &taken, 1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char taken = '0';
    holds_ = ::read(ready[0], &taken, 1) == 1 && taken == '1';
    ::close(ready[0]);
  }
  ~LockHolderProcess() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LockHolderProcess(const LockHolderProcess&) = delete;
  LockHolderProcess& operator=(const LockHolderProcess&) = delete;

  // Whether the process got the lock.
  bool holds() const { return holds_; }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holds_ = false;
};

} // namespace velmora::test
