/*
 * Answers questions about a model's files by reading its JSON file list and comparing it with the
 * disk. needed() decodes the list, and both state() and size() start from its result, so a list
 * that cannot be read looks to them like an empty one. Nothing is cached: each question goes to
 * the disk again, and the root path is the object's only data.
 */
#include "core/speech/SpeechModelFolder.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/SerdeJSON.h"
#include "core/speech/SpeechModelError.h"

#include <numeric>
#include <system_error>

namespace velmora {

JsonValue toJson(const SpeechModelFolder::FileList& list) {
  return JsonObjectBuilder().set("model", list.model).set("files", list.files).build();
}

SpeechModelFolder::FileList fromJson(const JsonReader& reader, JsonType<SpeechModelFolder::FileList>) {
  return {reader.required<std::string>("model"),
          reader.required<std::map<std::string, std::uint64_t>>("files")};
}

std::map<std::string, std::uint64_t> SpeechModelFolder::needed(const SpeechModelLayout& layout) const {
  try {
    return SerdeJSON::decode<FileList>(readFileContents(url(layout.listFile()), FileContents::smallFileLimit))
        .files;
  } catch (...) {
    // Failures of reading and of decoding both end here as an empty map, so callers need no error
    // path of their own.
    return {};
  }
}

SpeechModelFiles::State SpeechModelFolder::state(const SpeechModelLayout& layout) const {
  const auto listed = needed(layout);
  std::map<std::string, std::uint64_t> onDisk;
  for (const auto& [path, size] : listed) {
    // A listed path that is absent, a folder or a link gets no entry; a file of another size is
    // entered with the size it really has.
    if (const auto found = fileSize(url(path))) onDisk.emplace(path, *found);
  }
  return SpeechModelFiles::state(listed, onDisk);
}

SpeechModelFiles::State SpeechModelFolder::state(std::string_view modelID) const {
  const auto layout = SpeechModelLayout::forModel(modelID);
  return layout ? state(*layout) : SpeechModelFiles::State::notDownloaded();
}

std::optional<std::uint64_t> SpeechModelFolder::size(const SpeechModelLayout& layout) const {
  const auto listed = needed(layout);
  // Without this an unreadable list would pass for a model of 0 bytes.
  if (listed.empty()) return std::nullopt;
  // The type of the start value is the type of the sum; a plain 0 would add up in int, too small
  // for models of several gigabytes.
  return std::accumulate(listed.begin(), listed.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& entry) { return sum + entry.second; });
}

bool SpeechModelFolder::holdsFiles() const {
  // A missing folder sets the error instead of throwing, and so counts as holding nothing.
  std::error_code error;
  const std::filesystem::directory_iterator entries(root_, error);
  return !error && entries != std::filesystem::directory_iterator();
}

void SpeechModelFolder::remove() const {
  std::error_code error;
  std::filesystem::remove_all(root_, error);
  // Part of the folder may already be gone when this is thrown.
  if (error) throw SpeechModelError::io(std::string(SpeechModelError::cannotRemoveFolder));
}

std::optional<std::uint64_t> SpeechModelFolder::fileSize(const std::filesystem::path& path) {
  std::error_code error;
  // The type is checked before the size because file_size follows links, while symlink_status
  // looks at the link itself.
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

void SpeechModelFolder::writeList(const SpeechModelLayout& layout, const FileList& list) const {
  try {
    Atomic::write(SerdeJSON::encodePretty(list), url(layout.listFile()));
  } catch (...) {
    throw SpeechModelError::io(std::string(SpeechModelError::cannotWriteList));
  }
}

} // namespace velmora
