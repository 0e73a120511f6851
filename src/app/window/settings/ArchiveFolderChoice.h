#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace velmora::ArchiveFolderChoice {

// A folder the archive may not live in, with the sentence that says why.
struct Refused {
  std::string sentence;
};

// The archive folder to store for a folder the user picked: written from
// "~/" when it lies below the home folder, else as its whole path; refused
// when it lies in a protected place.
std::variant<std::string, Refused> choose(const std::filesystem::path& folder,
                                          const std::filesystem::path& userHome);

} // namespace velmora::ArchiveFolderChoice
