#include "core/archive/TitleText.h"

#include "core/foundation/Unicode.h"

#include <algorithm>
#include <vector>

namespace velmora::TitleText {

namespace {

using Clusters = std::vector<std::string>;

struct Span {
  std::size_t begin;
  std::size_t end;
  std::size_t size() const { return end - begin; }
};

std::string join(const Clusters& clusters, Span span) {
  std::string text;
  for (std::size_t i = span.begin; i < span.end; ++i) text += clusters[i];
  return text;
}

bool isQuote(const std::string& cluster) {
  const auto scalars = Unicode::scalars(cluster);
  return scalars.size() == 1 && std::find(quotes.begin(), quotes.end(), scalars[0]) != quotes.end();
}

// Every occurrence of `piece`, from left to right.
std::string withoutAll(std::string_view text, std::string_view piece) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, piece.size()) == piece) {
      at += piece.size();
    } else {
      result.push_back(text[at]);
      ++at;
    }
  }
  return result;
}

// A collapsed title whose ends are taken off bit by bit. The characters are
// found once; each step then costs only what it removes, so a title of any
// length (a model's whole answer line) is cleaned in linear time.
class TitleEnds {
public:
  explicit TitleEnds(std::string_view collapsed)
      : clusters_(Unicode::graphemeClusters(collapsed)), span_{0, clusters_.size()} {}

  std::size_t size() const { return span_.size(); }
  const std::string& first() const { return clusters_[span_.begin]; }
  const std::string& last() const { return clusters_[span_.end - 1]; }
  const std::string& lastButOne() const { return clusters_[span_.end - 2]; }
  bool startsWith(std::string_view first, std::string_view second) const {
    return size() >= 2 && clusters_[span_.begin] == first && clusters_[span_.begin + 1] == second;
  }
  // Counts every removal, so that a round can tell whether it changed anything.
  std::size_t removals() const { return removals_; }

  void dropFirst() {
    ++span_.begin;
    ++removals_;
  }
  void dropLast() {
    --span_.end;
    ++removals_;
  }

  // After collapsing, the plain space is the only white space left. It can
  // begin or end a character (a space with a combining mark after it): then
  // only the space goes, and what remains of that character is one character.
  void trimWhitespace() {
    while (size() > 0) {
      auto& cluster = clusters_[span_.begin];
      const auto kept = cluster.find_first_not_of(' ');
      if (kept == std::string::npos) {
        dropFirst();
        continue;
      }
      if (kept > 0) {
        cluster.erase(0, kept);
        ++removals_;
      }
      break;
    }
    while (size() > 0) {
      auto& cluster = clusters_[span_.end - 1];
      const auto kept = cluster.find_last_not_of(' ');
      if (kept == std::string::npos) {
        dropLast();
        continue;
      }
      if (kept + 1 < cluster.size()) {
        cluster.erase(kept + 1);
        ++removals_;
      }
      break;
    }
  }

  std::string text() const { return join(clusters_, span_); }

private:
  Clusters clusters_;
  Span span_;
  std::size_t removals_ = 0;
};

// One round of taking Markdown and quotes off the ends of a title; true when
// it changed the title.
bool stripMarkers(TitleEnds& title) {
  const auto before = title.removals();
  while (title.size() > 0 && (title.first() == "#" || title.first() == ">")) title.dropFirst();
  for (const auto* marker : {"-", "+"}) {
    if (title.startsWith(marker, " ")) {
      title.dropFirst();
      title.dropFirst();
    }
  }
  if (title.size() > 1) {
    const auto& first = title.first();
    const auto& last = title.last();
    if ((isQuote(first) && isQuote(last)) || (first == "_" && last == "_")) {
      title.dropFirst();
      title.dropLast();
    }
  }
  title.trimWhitespace();
  return title.removals() != before;
}

// A final full stop goes; an ellipsis stays.
void dropFullStop(TitleEnds& title) {
  if (title.size() == 0 || title.last() != "." || (title.size() >= 2 && title.lastButOne() == ".")) return;
  title.dropLast();
  title.trimWhitespace();
}

Span trimDotsAndSpaces(const Clusters& clusters, Span span) {
  const auto isTrimmed = [](const std::string& cluster) { return cluster == "." || cluster == " "; };
  while (span.size() > 0 && isTrimmed(clusters[span.begin])) ++span.begin;
  while (span.size() > 0 && isTrimmed(clusters[span.end - 1])) --span.end;
  return span;
}

// Shortens a text of which only the first `fitting` characters fit: it ends
// before the last space among the first `fitting` + 1 characters, or after
// the `fitting`-th character when there is no such space.
Span cut(const Clusters& clusters, Span span, std::size_t fitting) {
  for (std::size_t i = span.begin + fitting + 1; i > span.begin; --i)
    if (clusters[i - 1] == " ") return {span.begin, i - 1};
  return {span.begin, span.begin + fitting};
}

std::size_t charactersWithinBytes(const Clusters& clusters, Span span, std::size_t bytes) {
  std::size_t used = 0;
  for (std::size_t i = span.begin; i < span.end; ++i) {
    used += clusters[i].size();
    if (used > bytes) return i - span.begin;
  }
  return span.size();
}

// Most titles are ASCII, and the naming of folders looks at every title at
// each sync: there each byte is a scalar of its own, in normal form already,
// and the rules run on the bytes themselves.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isSeparator(char32_t scalar) { return scalar == U'/' || scalar == U':' || Unicode::isControl(scalar); }

std::string withSeparatorsAsSpaces(std::string_view text) {
  if (isAscii(text)) {
    std::string spaced(text);
    std::replace_if(
        spaced.begin(), spaced.end(), [](char byte) { return isSeparator(static_cast<char32_t>(byte)); },
        ' ');
    return spaced;
  }
  auto scalars = Unicode::scalars(text);
  std::replace_if(scalars.begin(), scalars.end(), isSeparator, U' ');
  return Unicode::toUtf8(scalars);
}

// Runs of white space as one space, none at the ends.
template <typename Scalars> Scalars collapsed(const Scalars& scalars) {
  Scalars result;
  bool gap = false;
  for (const auto scalar : scalars) {
    if (Unicode::isWhiteSpace(static_cast<char32_t>(scalar))) {
      gap = !result.empty();
      continue;
    }
    if (gap) result.push_back(' ');
    gap = false;
    result.push_back(scalar);
  }
  return result;
}

std::string nfc(std::string_view text) { return isAscii(text) ? std::string(text) : Unicode::nfc(text); }

// Without control characters, every ASCII byte is a character of its own.
Clusters charactersWithoutControls(std::string_view text) {
  if (!isAscii(text)) return Unicode::graphemeClusters(text);
  Clusters characters;
  characters.reserve(text.size());
  for (const char byte : text) characters.emplace_back(1, byte);
  return characters;
}

// One run of the folder-name rules.
std::string folderSafeOnce(std::string_view title) {
  const auto clusters = charactersWithoutControls(collapse(withSeparatorsAsSpaces(nfc(title))));
  Span span = trimDotsAndSpaces(clusters, {0, clusters.size()});
  if (span.size() > maxFolderCharacters)
    span = trimDotsAndSpaces(clusters, cut(clusters, span, maxFolderCharacters));
  const auto withinBytes = charactersWithinBytes(clusters, span, maxFolderBytes);
  if (withinBytes < span.size()) span = trimDotsAndSpaces(clusters, cut(clusters, span, withinBytes));
  return nfc(join(clusters, span));
}

} // namespace

std::string collapse(std::string_view text) {
  if (isAscii(text)) return collapsed(std::string(text));
  return Unicode::toUtf8(collapsed(Unicode::scalars(text)));
}

std::string clean(std::string_view title) {
  TitleEnds text(collapse(withoutAll(withoutAll(withoutAll(Unicode::nfc(title), "*"), "__"), "`")));
  for (bool changed = true; changed && text.size() > 0;) changed = stripMarkers(text);
  dropFullStop(text);
  return text.text();
}

bool isValid(std::string_view title) {
  const auto count = Unicode::graphemeCount(title);
  return count >= 1 && count <= maxCharacters;
}

std::string folderSafe(std::string_view title) {
  // The ends are trimmed by whole characters, but a space can begin or end a
  // character (a space with a combining mark after it): the next collapse
  // would drop it, and the folder would be renamed on every pass. So the
  // rules run until they change nothing; after the first run each one only
  // removes from a text of at most maxFolderBytes.
  auto safe = folderSafeOnce(title);
  for (auto again = folderSafeOnce(safe); again != safe; again = folderSafeOnce(safe))
    safe = std::move(again);
  return safe;
}

std::string portableFolderSafe(std::string_view suffix) {
  static constexpr std::string_view refused = "\"*<>?\\|";
  std::string portable(suffix);
  std::replace_if(
      portable.begin(), portable.end(), [](char c) { return refused.find(c) != std::string_view::npos; },
      ' ');
  return folderSafe(portable);
}

bool standsFor(const std::optional<std::string>& folderSuffix, const std::optional<std::string>& suffix) {
  if (folderSuffix == suffix) return true;
  if (!suffix) return false;
  const auto portable = portableFolderSafe(*suffix);
  return portable.empty() ? !folderSuffix : folderSuffix == portable;
}

} // namespace velmora::TitleText
