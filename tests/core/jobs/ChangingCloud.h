#pragma once

#include "core/foundation/Digest.h"
#include "core/foundation/Timestamp.h"
#include "support/FakePlaudService.h"

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {

// The Plaud cloud of a user who keeps recording: between syncs recordings
// are added, recorded again (other audio, another length), renamed and
// deleted, as a seeded generator chooses. It remembers every audio it ever
// served, so that a test can tell whole audio from a torn one.
class ChangingCloud {
public:
  struct Recording {
    FakePlaudService::Recording listed;
    std::string audio;
    int version = 0;
  };

  ChangingCloud(FakePlaudService& plaud, std::mt19937& random) : plaud_(plaud), random_(random) {}

  void add() {
    const auto number = next_++;
    Recording recording;
    recording.listed.id = "rec-" + std::to_string(number);
    recording.listed.name = "Meeting " + std::to_string(number);
    recording.listed.startAt =
        (Timestamp::fromRfc3339("2024-05-01T08:00:00Z").value() + std::chrono::minutes(97 * number))
            .rfc3339();
    recording.listed.serialNumber = "SN-1";
    live_[recording.listed.id] = recording;
    recordAgain(recording.listed.id);
  }

  // One to two changes, each of a kind the generator picks.
  std::string change() {
    std::string done;
    const int count = pick(1, 2);
    for (int index = 0; index < count; ++index) {
      const int kind = pick(0, 9);
      if (kind < 3 || live_.size() < 4) {
        add();
        done += " added";
      } else if (kind < 6) {
        done += " recorded again " + recordAgain(anyLive());
      } else if (kind < 8) {
        done += " renamed " + rename(anyLive());
      } else {
        done += " deleted " + remove(anyLive());
      }
    }
    return done;
  }

  const std::map<std::string, Recording>& live() const { return live_; }
  const std::set<std::string>& deleted() const { return deleted_; }
  // Whether the cloud ever served exactly these bytes as the audio of `id`.
  bool served(const std::string& id, const std::string& sha256) const {
    const auto found = served_.find(id);
    return found != served_.end() && found->second.contains(sha256);
  }

private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string anyLive() {
    auto entry = live_.begin();
    std::advance(entry, pick(0, static_cast<int>(live_.size()) - 1));
    return entry->first;
  }

  // New audio of another length, at a new link, as a recording the device
  // sent again; its duration follows the length.
  std::string recordAgain(const std::string& id) {
    auto& recording = live_.at(id);
    const auto size = static_cast<std::size_t>(pick(48 * 1024, 256 * 1024));
    recording.audio.resize(size);
    for (auto& byte : recording.audio) byte = static_cast<char>(pick(0, 255));
    // The device may send another format: the file takes the new extension.
    const auto link = id + "-" + std::to_string(++recording.version) + (pick(0, 3) == 0 ? ".m4a" : ".mp3");
    recording.listed.presignedURL = plaud_.audioLink(link);
    recording.listed.duration = size;
    plaud_.setAudio(link, {recording.audio, {}});
    served_[id].insert(Digest::sha256Hex(recording.audio));
    publish();
    return id;
  }

  std::string rename(const std::string& id) {
    live_.at(id).listed.name = "Renamed " + std::to_string(pick(1, 999));
    publish();
    return id;
  }

  std::string remove(const std::string& id) {
    live_.erase(id);
    deleted_.insert(id);
    publish();
    return id;
  }

  void publish() {
    std::vector<FakePlaudService::Recording> listed;
    for (const auto& [id, recording] : live_) listed.push_back(recording.listed);
    plaud_.setRecordings(listed);
  }

  FakePlaudService& plaud_;
  std::mt19937& random_;
  int next_ = 1;
  std::map<std::string, Recording> live_;
  std::set<std::string> deleted_;
  std::map<std::string, std::set<std::string>> served_;
};

} // namespace velmora::test
