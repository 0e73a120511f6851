/*
 * Converts a recording's detail, its speakers and its summary blocks into maps keyed by name. The
 * small helpers at the top settle how absent values look, and the public functions build their
 * maps from them. toVariant makes a full copy, so later changes to the detail do not reach a map
 * already handed out.
 */
#include "app/window/detail/DetailVariant.h"

#include <QUrl>
#include <QVariantList>

namespace velmora::DetailVariant {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
// The dereferenced value is a plain string, so this calls the overload above and not itself.
QString text(const std::optional<std::string>& value) { return value ? text(*value) : QString(); }
// Null when absent, so that the views tell an empty text from none.
QVariant optionalText(const std::optional<std::string>& value) {
  return value ? QVariant(text(*value)) : QVariant();
}

QUrl address(const std::optional<std::filesystem::path>& path) {
  return path ? QUrl::fromLocalFile(QString::fromStdString(path->string())) : QUrl();
}

} // namespace

QVariantMap speaker(const LocalRecordingDetail::Speaker& s) {
  return {{"id", text(s.id)},
          {"label", text(s.label)},
          {"name", text(s.name)},
          {"scope", s.scope == LocalRecordingDetail::Scope::library ? "library" : "recording"},
          {"sample", address(s.sample)},
          {"turns", qint64(s.turns)}};
}

// Tries the kinds in turn and tells them apart by "kind". The keys differ: a paragraph has no
// level, and only an item has "number".
QVariantMap summaryBlock(const SummaryBlock& b) {
  if (const auto* heading = std::get_if<SummaryBlock::Heading>(&b.value))
    return {{"kind", "heading"}, {"level", heading->level}, {"text", text(heading->text)}};
  if (const auto* paragraph = std::get_if<SummaryBlock::Paragraph>(&b.value))
    return {{"kind", "paragraph"}, {"text", text(paragraph->text)}};
  // Headings and paragraphs have returned by now, so the value must be an item; std::get would
  // throw for anything else.
  const auto& item = std::get<SummaryBlock::Item>(b.value);
  // Null unless the marker is a number: a marker of 3 gives "number" 3, while another marker
  // leaves the pointer null.
  const auto* number = std::get_if<SummaryBlock::Number>(&item.marker);
  // A number for a numbered item; null for a bullet.
  return {{"kind", "item"},
          {"level", item.level},
          {"number", number ? QVariant(number->value) : QVariant()},
          {"text", text(item.text)}};
}

QVariantMap toVariant(const LocalRecordingDetail& detail) {
  QVariantList speakers;
  for (const auto& s : detail.speakers) speakers.append(speaker(s));
  // Asked for once, so that the address and the picture flag below come from the same choice of
  // file.
  const auto media = detail.media();
  // Title and origin become empty texts when absent, whereas summaryMarkdown keeps absent and
  // empty apart. "hasSummary" looks at the summary itself and not at its Markdown.
  return {{"id", text(detail.id)},
          {"folder", address(detail.folder)},
          {"startAt", text(detail.startAt.rfc3339())},
          {"durationMs", qint64(detail.durationMs)},
          {"title", text(detail.title)},
          {"titleIsUsers", detail.titleIsUsers},
          {"audio", address(detail.audio)},
          {"video", address(detail.video)},
          {"media", QVariantMap{{"url", address(media.url)}, {"picture", media.picture}}},
          {"speakers", speakers},
          {"hasSummary", detail.summary.has_value()},
          {"oversizedSummary", address(detail.oversizedSummary)},
          {"summaryMarkdown", optionalText(detail.summaryMarkdown)},
          {"transcriptChangedSinceSummary", detail.transcriptChangedSinceSummary},
          {"cleaned", detail.cleaned},
          {"origin", text(detail.origin())},
          {"isFromPlaud", detail.isFromPlaud},
          {"recordedHere", detail.recordedHere()}};
}

} // namespace velmora::DetailVariant
