/*
 * Checks a picked folder against the protected places, then writes it as the text to store,
 * shortened when it lies below the home folder.
 */
#include "app/window/settings/ArchiveFolderChoice.h"

#include "core/settings/SettingsValidation.h"

namespace velmora::ArchiveFolderChoice {
namespace {

// The path with "." and ".." resolved and without a trailing "/".
std::string standardized(const std::filesystem::path& path) {
  // Works on the text alone and follows no symbolic links. The loop stops at one character so that
  // the root stays "/".
  auto text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

} // namespace

std::variant<std::string, Refused> choose(const std::filesystem::path& folder,
                                          const std::filesystem::path& userHome) {
  if (const auto place = protectedLocation(folder, userHome))
    return Refused{"The archive folder cannot be inside " + *place + "; choose another folder"};
  const auto path = standardized(folder);
  // The added "/" makes the match end at a whole folder name: with home /home/u, /home/u/Rec
  // becomes ~/Rec, but /home/u2 stays whole, and so does /home/u itself.
  const auto home = standardized(userHome) + "/";
  if (path.size() > home.size() && path.starts_with(home)) return "~/" + path.substr(home.size());
  return path;
}

} // namespace velmora::ArchiveFolderChoice
