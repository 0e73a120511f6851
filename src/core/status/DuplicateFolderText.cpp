/*
 * Words the status sentence about folders that repeat a recording: a single duplicate is told with
 * both paths, other numbers as a count.
 */
#include "core/status/DuplicateFolderText.h"

#include "core/status/CountText.h"

namespace velmora::DuplicateFolderText {

namespace {

std::string quoted(const std::filesystem::path& folder) { return "\u201C" + folder.string() + "\u201D"; }

} // namespace

std::string pair(const DuplicateFolder& duplicate) {
  return quoted(duplicate.kept) + " and " + quoted(duplicate.ignored) + " hold the same recording; only " +
         quoted(duplicate.kept) + " is listed";
}

std::string summary(const std::vector<DuplicateFolder>& duplicates) {
  // An empty list skips this branch, so front() is never called on it; it gets the counted
  // sentence with 0.
  if (duplicates.size() == 1) return pair(duplicates.front());
  return CountText::counted(static_cast<std::int64_t>(duplicates.size()), "folder", "folders") +
         " hold recordings other folders hold too and are not listed";
}

} // namespace velmora::DuplicateFolderText
