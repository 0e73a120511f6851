#pragma once

#include "core/speech/SpeechModelFiles.h"
#include "core/speech/SpeechModelLayout.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The models folder ("models" in the application-support folder): whether a
// model's files are complete, how large a model is, whether the folder holds
// anything, and the removal of everything.
//
// Each model's file list, its id + ".files.json" directly in the folder,
// is the only record of the files it needs: written by a download before the
// first file is fetched, it maps each path relative to the models folder to
// its size. A model's files get their final names only once complete.
class SpeechModelFolder {
public:
  struct FileList {
    std::string model;
    std::map<std::string, std::uint64_t> files;

    bool operator==(const FileList&) const = default;
  };

  explicit SpeechModelFolder(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path url(std::string_view relativePath) const { return root_ / relativePath; }

  // The model's listed files; empty when the list is missing or unreadable.
  std::map<std::string, std::uint64_t> needed(const SpeechModelLayout& layout) const;
  SpeechModelFiles::State state(const SpeechModelLayout& layout) const;
  // notDownloaded for an id without a layout.
  SpeechModelFiles::State state(std::string_view modelID) const;
  // The sum of the listed sizes, whatever is on disk; absent without a list
  // or with an empty one.
  std::optional<std::uint64_t> size(const SpeechModelLayout& layout) const;
  // The folder exists and holds anything at all, hidden entries included.
  bool holdsFiles() const;
  // Deletes the folder with everything in it; a missing folder is no error.
  // Fails with SpeechModelError only.
  void remove() const;

  // The size of a regular file; absent for anything else or on any error.
  // Links are not followed.
  static std::optional<std::uint64_t> fileSize(const std::filesystem::path& path);

  // The list as stored: pretty JSON, "files" in sorted order, no final line feed.
  void writeList(const SpeechModelLayout& layout, const FileList& list) const;

private:
  std::filesystem::path root_;
};

JsonValue toJson(const SpeechModelFolder::FileList& list);
SpeechModelFolder::FileList fromJson(const JsonReader& reader, JsonType<SpeechModelFolder::FileList>);

} // namespace velmora
