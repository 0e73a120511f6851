/*
 * Serves a map of repositories over loopback HTTP through two routes: tree listings built as JSON
 * from the map, and file bytes streamed in pieces. Each route handler records the request first,
 * then answers. One mutex guards the map, the canned listings, the records and the pause flags,
 * and one condition variable carries both pause signals. A file marked to pause stops at its
 * midpoint until resume() is called, and waitUntilPaused() tells a test when that point is
 * reached.
 */
#include "support/FakeModelHub.h"

#include "core/foundation/Digest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

namespace velmora::test {

namespace {

constexpr std::size_t pieceSize = 16 * 1024;

// Bytes that differ from file to file and from place to place.
std::string patterned(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  // 31 * 256 is a multiple of 256, so without the i / 251 term the bytes would repeat every 256
  // places and a misplaced 16 KiB piece would look right. With seed 'b' (98), byte 0 is 98, byte 1
  // is 129 and byte 251 is 7880 mod 256 = 200.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 + i / 251);
  return bytes;
}

} // namespace

FakeModelHub::FakeModelHub(Repos repos)
    : repos_(std::move(repos)), server_([this](httplib::Server& server) {
        // For ".../silero-vad/tree/main/onnx" the second group is "/onnx" and the folder "onnx";
        // at the root the group is unmatched and the folder empty.
        server.Get(R"(/api/models/([^/]+/[^/]+)/tree/main(/.*)?)", [this](const httplib::Request& request,
                                                                          httplib::Response& response) {
          const std::string folder = request.matches[2].matched ? request.matches[2].str().substr(1) : "";
          {
            // The lock ends with this block because serveListing() takes the same non-recursive
            // mutex.
            std::lock_guard lock(mutex_);
            std::string query;
            for (const auto& [name, value] : request.params) query += name + "=" + value;
            listingRequests_.push_back(request.path + "?" + query);
          }
          serveListing(request.matches[1], folder, response);
        });
        server.Get(R"(/([^/]+/[^/]+)/resolve/main/(.+))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                     {
                       std::lock_guard lock(mutex_);
                       fileRequests_.push_back(request.path);
                     }
                     serveFile(request.matches[1], request.matches[2], response);
                   });
      }) {}

FakeModelHub::~FakeModelHub() { resume(); }

void FakeModelHub::answerListings(const std::string& repo, int status, std::string body) {
  std::lock_guard lock(mutex_);
  listingAnswers_[repo] = {status, std::move(body)};
}

void FakeModelHub::setFile(const std::string& repo, const std::string& path, File file) {
  std::lock_guard lock(mutex_);
  repos_[repo][path] = std::move(file);
}

void FakeModelHub::resume() {
  std::lock_guard lock(mutex_);
  // Stays set, so a file that reaches its midpoint after this goes straight through.
  resumed_ = true;
  changed_.notify_all();
}

bool FakeModelHub::waitUntilPaused() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return paused_; });
}

std::vector<std::string> FakeModelHub::fileRequests() const {
  std::lock_guard lock(mutex_);
  return fileRequests_;
}

std::vector<std::string> FakeModelHub::listingRequests() const {
  std::lock_guard lock(mutex_);
  return listingRequests_;
}

void FakeModelHub::serveListing(const std::string& repo, const std::string& folder,
                                httplib::Response& response) {
  std::lock_guard lock(mutex_);
  if (const auto answer = listingAnswers_.find(repo); answer != listingAnswers_.end()) {
    response.status = answer->second.first;
    response.set_content(answer->second.second, "application/json");
    return;
  }
  const auto found = repos_.find(repo);
  if (found == repos_.end()) {
    response.status = 404;
    return;
  }
  // The trailing slash keeps folder "onnx" from matching a path such as "onnx-old/a".
  const auto prefix = folder.empty() ? std::string() : folder + "/";
  auto entries = nlohmann::json::array();
  std::set<std::string> folders;
  for (const auto& [path, file] : found->second) {
    if (!path.starts_with(prefix)) continue;
    // The hub lists folders too, before the files in them.
    for (auto slash = path.find('/', prefix.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      // Each folder goes in once. For "onnx/model.onnx" from the root this adds "onnx", and the
      // next file there adds nothing. With the prefix "onnx/" the search starts behind the slash,
      // so the listed folder is not its own entry.
      if (folders.insert(path.substr(0, slash)).second)
        entries.push_back(
            {{"type", "directory"}, {"oid", "0f1e2d"}, {"size", 0}, {"path", path.substr(0, slash)}});
    }
    nlohmann::json entry{
        {"type", "file"}, {"oid", "9a8b7c6d"}, {"size", file.content.size()}, {"path", path}};
    if (file.lfs) {
      entry["size"] = 134; // the size of the pointer file in the repository
      // Taken from `content` even if `served` is set, so differing served bytes fail a check
      // against the listed digest.
      entry["lfs"] = {
          {"oid", Digest::sha256Hex(file.content)}, {"size", file.content.size()}, {"pointerSize", 134}};
    }
    entries.push_back(std::move(entry));
  }
  response.set_content(entries.dump(), "application/json");
}

void FakeModelHub::serveFile(const std::string& repo, const std::string& path, httplib::Response& response) {
  std::unique_lock lock(mutex_);
  const auto found = repos_.find(repo);
  if (found == repos_.end() || !found->second.contains(path) || found->second.at(path).gone) {
    response.status = 404;
    response.set_content("Entry not found", "text/plain");
    return;
  }
  const auto& file = found->second.at(path);
  // Shared with the provider below, which httplib calls after this handler has returned, when
  // setFile() may have replaced the map entry.
  auto body = std::make_shared<std::string>(file.served.value_or(file.content));
  const bool pauses = file.pausesHalfway;
  lock.unlock();

  response.set_content_provider(
      body->size(), "application/octet-stream",
      [this, body, pauses](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (pauses && offset >= body->size() / 2) pauseUntilResumed();
        // A pausing file's piece is cut at the midpoint: of 300'000 bytes, the piece at 147'456
        // carries 2'544 and ends at 150'000, so the next call starts there and waits.
        const auto end = pauses && offset < body->size() / 2 ? std::min(offset + pieceSize, body->size() / 2)
                                                             : std::min(offset + pieceSize, body->size());
        return sink.write(body->data() + offset, end - offset);
      });
}

void FakeModelHub::pauseUntilResumed() {
  std::unique_lock lock(mutex_);
  paused_ = true;
  changed_.notify_all();
  // The wait releases the mutex, so other requests are still served. Without resume() the transfer
  // goes on after 30 seconds.
  changed_.wait_for(lock, std::chrono::seconds(30), [this] { return resumed_; });
}

// The two ten-byte files share a base name with a larger file in another folder of their
// repository, so a choice by base name alone could fetch the wrong one.
FakeModelHub::Repos smallModelRepos() {
  return {
      {"ggerganov/whisper.cpp",
       {
           {"ggml-tiny.bin", {.content = patterned(300'000, 'w'), .lfs = true}},
           {"ggml-base.bin", {.content = patterned(1'000, 'b'), .lfs = true}},
           {"README.md", {.content = "# whisper.cpp models\n"}},
           {"samples/ggml-tiny.bin", {.content = patterned(10, 's')}},
       }},
      {"csukuangfj/sherpa-onnx-pyannote-segmentation-3-0",
       {
           {"model.onnx", {.content = patterned(5'000, 'p'), .lfs = true}},
           {"model.int8.onnx", {.content = patterned(2'000, 'q'), .lfs = true}},
           {"README.md", {.content = "pyannote segmentation 3.0\n"}},
       }},
      {"csukuangfj/speaker-embedding-models",
       {
           {"3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx",
            {.content = patterned(7'000, 'e'), .lfs = true}},
           {"nemo_en_titanet_small.onnx", {.content = patterned(3'000, 'n'), .lfs = true}},
           {"LICENSE", {.content = "Apache-2.0\n"}},
       }},
      {"onnx-community/silero-vad",
       {
           {"onnx/model.onnx", {.content = patterned(2'000, 'v'), .lfs = true}},
           {"onnx/model_fp16.onnx", {.content = patterned(1'000, 'h'), .lfs = true}},
           {"model.onnx", {.content = patterned(10, 'r')}},
       }},
  };
}

} // namespace velmora::test
