// The titles and folder suffixes that follow from a manifest.

#include "core/archive/Manifest.h"
#include "core/archive/TitleText.h"
#include "core/foundation/Unicode.h"

namespace velmora {

namespace {

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> folderSafeSuffix(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  return nonEmpty(TitleText::folderSafe(*title));
}

// Counts grapheme clusters, not bytes, so a letter with its combining accent counts once and is
// never split. A shorter text comes back whole.
std::string firstCharacters(std::string_view text, std::size_t count) {
  std::string kept;
  const auto clusters = Unicode::graphemeClusters(text);
  for (std::size_t i = 0; i < clusters.size() && i < count; ++i) kept += clusters[i];
  return kept;
}

} // namespace

std::optional<std::string> SummaryEntry::writtenFolderSuffix() const {
  // A stored but empty suffix gives none and does not fall back on the title; only an absent one
  // does.
  if (folderSuffix) return nonEmpty(*folderSuffix);
  return folderSafeSuffix(title);
}

// A missing origin is a kind of its own. An empty optional equals no value, so the comparisons
// below need no check for it.
bool Manifest::isFromPlaud() const { return !origin; }
bool Manifest::isRecordedHere() const { return origin == localOrigin; }
bool Manifest::isUnfinishedRecording() const { return isRecordedHere() && !audio; }
bool Manifest::isImported() const { return origin == importOrigin; }

std::optional<std::string> Manifest::importedName() const {
  if (!isImported()) return std::nullopt;
  return nonEmpty(firstCharacters(TitleText::collapse(name), TitleText::maxCharacters));
}

// The title that is present wins even when its text is empty, so an empty summary title still
// hides the imported name.
std::optional<std::string> Manifest::displayTitle() const {
  if (title) return title->text;
  if (summary) return summary->title;
  return importedName();
}

std::optional<std::string> Manifest::importedFolderSuffix() const { return folderSafeSuffix(importedName()); }

std::optional<std::string> Manifest::wantedFolderSuffix() const { return folderSafeSuffix(displayTitle()); }

// Unlike recordedFolderSuffix, a title without a suffix falls through here to the summary, then to
// the imported name.
std::optional<std::string> Manifest::writtenFolderSuffix() const {
  if (title && title->folderSuffix) return title->folderSuffix;
  if (summary)
    if (auto written = summary->writtenFolderSuffix()) return written;
  return importedFolderSuffix();
}

std::optional<std::string> Manifest::recordedFolderSuffix() const {
  if (title) return title->folderSuffix;
  if (summary) return summary->folderSuffix;
  return importedFolderSuffix();
}

// With neither title nor summary nothing is stored; the suffix is then derived from the imported
// name.
void Manifest::recordFolderSuffix(const std::optional<std::string>& suffix) {
  if (title)
    title->folderSuffix = suffix;
  else if (summary)
    summary->folderSuffix = suffix;
}

bool Manifest::setTitle(std::string_view text, Timestamp at) {
  auto cleaned = TitleText::clean(text);
  if (cleaned.empty()) {
    // Hands the suffix on before the reset destroys it, so the summary still tells what the folder
    // carries.
    if (title && title->folderSuffix && summary) summary->folderSuffix = title->folderSuffix;
    title.reset();
    return true;
  }
  if (!TitleText::isValid(cleaned)) return false;
  // The folder keeps carrying the suffix written before until it is renamed.
  auto kept = title && title->folderSuffix ? title->folderSuffix : writtenFolderSuffix();
  // `kept` had to be read before this replaces the old title. Changing title "A" with suffix "A"
  // to "B" leaves writtenFolderSuffix at "A" while wantedFolderSuffix follows "B", until
  // recordFolderSuffix stores the new one.
  title = TitleEntry{std::move(cleaned), at, std::move(kept)};
  return true;
}

} // namespace velmora
