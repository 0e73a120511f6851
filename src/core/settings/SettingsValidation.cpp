/*
 * Holds the rules that settings must meet before they are saved, with the path and URL helpers
 * behind them. Settings::validate runs the rules in a fixed order and throws at the first broken
 * one, while the public helpers only return an answer. Paths are handled as text, and no file is
 * looked up.
 */
#include "core/settings/SettingsValidation.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"
#include "core/settings/Settings.h"
#include "core/settings/SettingsError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace velmora {

namespace {

bool isBlank(std::string_view text) { return Unicode::trimmingWhitespace(text).empty(); }

// Tests the form only, not whether the code is assigned: "en" and "DEU" pass, "en-US" and the
// empty text do not.
bool isLanguageCode(std::string_view code) {
  auto asciiLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return (code.size() == 2 || code.size() == 3) && std::all_of(code.begin(), code.end(), asciiLetter);
}

void require(bool rule, const char* text) {
  if (!rule) throw SettingsError::invalid(text);
}

// No choice is valid. The key goes into the message, as in "processing.cleanup_model.model must
// not be empty".
void validateChoice(const std::optional<ModelChoice>& choice, const std::string& key) {
  if (!choice) return;
  if (!can(choice->provider, ModelCapability::text))
    throw SettingsError::invalid("processing." + key + ".provider must be a provider that generates text");
  if (isBlank(choice->model)) throw SettingsError::invalid("processing." + key + ".model must not be empty");
}

// Stops at one character so that the root "/" stays: "/data//" becomes "/data", but "//" becomes
// "/".
std::string pathText(const std::filesystem::path& path) {
  auto text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// Splits a path into names after resolving dot segments, skipping empty ones: "/a//b/" gives "/",
// "a", "b". The leading "/" counts as a component, so a relative path never matches an absolute
// one.
std::vector<std::string> standardizedComponents(const std::filesystem::path& path) {
  auto text = Url::removeDotSegments(path.string());
  std::vector<std::string> components;
  if (text.starts_with('/')) components.emplace_back("/");
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = std::min(text.find('/', start), text.size());
    if (end > start) components.push_back(text.substr(start, end - start));
    // Steps past the slash; after the last piece this is size + 1, which ends the loop.
    start = end + 1;
  }
  return components;
}

struct ProtectedFolder {
  std::string_view relativePath;
  std::string_view name;
};

// Paths are relative to the home folder. The name is what protectedLocation returns, so it can
// differ from the folder's real name.
constexpr std::array<ProtectedFolder, 5> protectedFolders{{
    {"Documents", "Documents"},
    {"Desktop", "Desktop"},
    {"Downloads", "Downloads"},
    {"Library/Mobile Documents", "iCloud Drive"},
    {"Library/CloudStorage", "a cloud storage folder"},
}};

} // namespace

bool isHTTPURL(std::string_view text) {
  auto scalars = Unicode::scalars(text);
  if (std::any_of(scalars.begin(), scalars.end(), Unicode::isWhiteSpace)) return false;
  auto url = Url::parse(text);
  if (!url || !url->scheme() || !url->host() || url->host()->empty()) return false;
  if (url->query() || url->fragment()) return false;
  const auto scheme = asciiLowercased(*url->scheme());
  return scheme == "http" || scheme == "https";
}

// With the home "/home/me", "~/Archive" gives "/home/me/Archive" and "~/" gives "/home/me".
// "~other/x" does not start with "~/" and is returned as it is.
std::string expandTilde(std::string_view path, const std::filesystem::path& userHome) {
  if (path == "~") return pathText(userHome);
  if (!path.starts_with("~/")) return std::string(path);
  auto expanded = pathText(userHome);
  // A home of "/" already ends in a slash, and a second one would give "//Archive".
  if (!expanded.ends_with('/')) expanded += '/';
  expanded += path.substr(2);
  return pathText(expanded);
}

std::string trimTrailingSlashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

// Expects a location with "~" already expanded. The folder itself counts as inside:
// "/home/me/Documents" and "/home/me/Documents/a" match, "/home/me/Documents2" does not.
std::optional<std::string> protectedLocation(const std::filesystem::path& location,
                                             const std::filesystem::path& userHome) {
  auto locationComponents = standardizedComponents(location);
  for (const auto& folder : protectedFolders) {
    auto folderComponents = standardizedComponents(userHome / folder.relativePath);
    // The sizes are compared first because std::equal takes no end for the location and would read
    // past a shorter one.
    if (locationComponents.size() >= folderComponents.size() &&
        std::equal(folderComponents.begin(), folderComponents.end(), locationComponents.begin()))
      return std::string(folder.name);
  }
  return std::nullopt;
}

void Settings::validate(const std::filesystem::path& userHome) const {
  require(intervalMinutes >= 1, "interval_minutes must be at least 1");
  require(requestDelayMs >= 0, "request_delay_ms must be zero or more");
  // The expansion serves only this test; dataDir keeps its "~". The home folder must itself be
  // absolute for such a path to pass.
  require(expandTilde(dataDir, userHome).starts_with('/'),
          "data_dir must be an absolute path or start with ~/");
  require(can(transcription.engine, ModelCapability::speech),
          "transcription.engine must be a provider that transcribes");
  require(!isBlank(transcription.model), "transcription.model must not be empty");
  // Required even while another engine is chosen.
  require(!isBlank(transcription.localModel), "transcription.local_model must not be empty");
  require(!transcription.language || isLanguageCode(*transcription.language),
          "transcription.language must be an ISO 639-1 or 639-3 code, or \"auto\"");
  // Infinity would pass the comparison alone, hence the test for a finite number.
  require(std::isfinite(transcription.lowCreditHours) && transcription.lowCreditHours >= 0,
          "transcription.low_credit_hours must be zero or more");
  require(transcription.maxAttempts >= 1, "transcription.max_attempts must be at least 1");
  require(std::none_of(transcription.keyterms.begin(), transcription.keyterms.end(), isBlank),
          "transcription.keyterms must not contain empty terms");
  validateChoice(processing.cleanupModel, "cleanup_model");
  validateChoice(processing.summaryModel, "summary_model");
  require(processing.maxAttempts >= 1, "processing.max_attempts must be at least 1");
  require(isHTTPURL(processing.localBase), "processing.local_base must be an http or https URL");
  // Runs last, so a broken storage rule is reported only once all the rules above hold.
  storage.validate();
}

} // namespace velmora
