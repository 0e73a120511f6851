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

void eraseAll(std::string& text, std::string_view piece) {
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
    text.erase(at, piece.size());
}

bool startsWith(const Clusters& clusters, Span span, std::string_view first, std::string_view second) {
  return span.size() >= 2 && clusters[span.begin] == first && clusters[span.begin + 1] == second;
}

// One round of taking Markdown and quotes off the ends of a title.
std::string stripMarkers(const std::string& text) {
  const auto clusters = Unicode::graphemeClusters(text);
  Span span{0, clusters.size()};
  while (span.size() > 0 && (clusters[span.begin] == "#" || clusters[span.begin] == ">")) ++span.begin;
  if (startsWith(clusters, span, "-", " ")) span.begin += 2;
  if (startsWith(clusters, span, "+", " ")) span.begin += 2;
  if (span.size() > 1) {
    const auto& first = clusters[span.begin];
    const auto& last = clusters[span.end - 1];
    if ((isQuote(first) && isQuote(last)) || (first == "_" && last == "_")) {
      ++span.begin;
      --span.end;
    }
  }
  return Unicode::trimmingWhitespace(join(clusters, span));
}

// A final full stop goes; an ellipsis stays.
std::string withoutFullStop(const std::string& text) {
  const auto clusters = Unicode::graphemeClusters(text);
  const auto count = clusters.size();
  if (count == 0 || clusters[count - 1] != "." || (count >= 2 && clusters[count - 2] == ".")) return text;
  return Unicode::trimmingWhitespace(join(clusters, {0, count - 1}));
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

std::string withSeparatorsAsSpaces(std::string_view text) {
  auto scalars = Unicode::scalars(text);
  for (auto& scalar : scalars)
    if (scalar == U'/' || scalar == U':' || Unicode::isControl(scalar)) scalar = U' ';
  return Unicode::toUtf8(scalars);
}

} // namespace

std::string collapse(std::string_view text) {
  std::u32string collapsed;
  bool gap = false;
  for (char32_t scalar : Unicode::scalars(text)) {
    if (Unicode::isWhiteSpace(scalar)) {
      gap = !collapsed.empty();
      continue;
    }
    if (gap) collapsed.push_back(U' ');
    gap = false;
    collapsed.push_back(scalar);
  }
  return Unicode::toUtf8(collapsed);
}

std::string clean(std::string_view title) {
  std::string text = Unicode::nfc(title);
  eraseAll(text, "*");
  eraseAll(text, "__");
  eraseAll(text, "`");
  text = collapse(text);
  while (!text.empty()) {
    auto stripped = stripMarkers(text);
    if (stripped == text) break;
    text = std::move(stripped);
  }
  return withoutFullStop(text);
}

bool isValid(std::string_view title) {
  const auto count = Unicode::graphemeCount(title);
  return count >= 1 && count <= maxCharacters;
}

std::string folderSafe(std::string_view title) {
  const auto clusters = Unicode::graphemeClusters(collapse(withSeparatorsAsSpaces(Unicode::nfc(title))));
  Span span = trimDotsAndSpaces(clusters, {0, clusters.size()});
  if (span.size() > maxFolderCharacters)
    span = trimDotsAndSpaces(clusters, cut(clusters, span, maxFolderCharacters));
  const auto withinBytes = charactersWithinBytes(clusters, span, maxFolderBytes);
  if (withinBytes < span.size()) span = trimDotsAndSpaces(clusters, cut(clusters, span, withinBytes));
  return Unicode::nfc(join(clusters, span));
}

} // namespace velmora::TitleText
