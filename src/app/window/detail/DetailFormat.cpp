/*
 * Turns the core's texts and playback rules into Qt types that the views can bind to or call. It
 * holds no state: each static function converts its arguments, asks the core and converts the
 * answer back. Only the playback rate's text is put together here, since it follows the user's
 * locale.
 */
#include "app/window/detail/DetailFormat.h"

#include "app/values/PanelFormat.h"
#include "app/values/QtValues.h"
#include "core/record/RecordingText.h"
#include "core/refine/RecordingChange.h"
#include "core/status/DetailText.h"
#include "core/status/Playback.h"
#include "core/transcribe/Transcript.h"

#include <QLocale>

#include <cmath>

namespace velmora {
namespace {

// Every name other than "library" counts as the recording scope, an empty one included.
LocalRecordingDetail::Scope scopeNamed(const QString& name) {
  return name == "library" ? LocalRecordingDetail::Scope::library : LocalRecordingDetail::Scope::recording;
}

} // namespace

QList<double> DetailFormat::rates() {
  QList<double> all;
  for (const auto rate : Playback::rates) all.append(rate);
  return all;
}

double DetailFormat::skipSeconds() { return Playback::skipSeconds; }
QString DetailFormat::audioMissing() { return qtText(DetailText::audioMissing); }
QString DetailFormat::audioUnplayable() { return qtText(DetailText::audioUnplayable); }
QString DetailFormat::noSummary() { return qtText(DetailText::noSummary); }
QString DetailFormat::summaryOlderThanEdits() { return qtText(DetailText::summaryOlderThanEdits); }
QString DetailFormat::openVideo() { return qtText(RecordingText::openVideo); }

QString DetailFormat::time(double seconds) { return qtText(Playback::time(seconds)); }

QString DetailFormat::hms(double seconds) { return qtText(Transcript::hms(seconds)); }

double DetailFormat::skip(double from, double by, double duration) {
  return Playback::skip(from, by, duration);
}

// Formats with two digits, then trims: in an English locale 1.25 stays "1.25", 1.5 goes from
// "1.50" to "1.5", and 1 goes from "1.00" through "1." to "1".
QString DetailFormat::rateText(double rate) {
  const QLocale locale;
  auto shown = locale.toString(rate, 'f', 2);
  // At most two fraction digits, and none that are trailing zeros.
  const auto point = shown.indexOf(locale.decimalPoint());
  // Zeros are cut only behind a decimal point; without this check a text like "10" would lose a
  // digit that counts.
  if (point >= 0) {
    while (shown.endsWith(locale.zeroDigit())) shown.chop(locale.zeroDigit().size());
    if (shown.endsWith(locale.decimalPoint())) shown.chop(locale.decimalPoint().size());
  }
  // U+00D7 is the multiplication sign.
  return shown + QChar(0x00D7);
}

QString DetailFormat::recordedLong(const QString& instant) {
  const auto parsed = Timestamp::fromRfc3339(instant.toStdString());
  // Text that does not parse as an instant gives an empty string, not an error.
  return parsed ? PanelFormat::recordedLong(*parsed) : QString();
}

QString DetailFormat::duration(qint64 milliseconds) {
  // Negative lengths become 0 before the cast, as -1 would otherwise turn into the largest
  // unsigned value.
  return PanelFormat::duration(std::uint64_t(std::max<qint64>(0, milliseconds)));
}

QString DetailFormat::scope(const QString& scope) {
  return QString::fromStdString(DetailText::scope(scopeNamed(scope)));
}

QVariantMap DetailFormat::speakerNaming(const QString& scope, const QString& busy) {
  // The views say "no job" with an empty text, the core with an absent value, so the one is turned
  // into the other here.
  const auto naming = DetailText::speakerNaming(
      scopeNamed(scope), busy.isEmpty() ? std::nullopt : std::optional(busy.toStdString()));
  // An absent note reaches the views as an empty text, and both keys are present in either case.
  return {{"canSave", naming.canSave}, {"note", QString::fromStdString(naming.note.value_or(""))}};
}

QString DetailFormat::renameHint(bool renameFolders) {
  return QString::fromStdString(DetailText::renameHint(renameFolders));
}

QVariantMap DetailFormat::regenerateConfirmation(const QString& provider, bool hasSummary) {
  const auto confirmation =
      DetailText::regenerateConfirmation(modelProviderFromRawValue(provider.toStdString()), hasSummary);
  return {{"title", QString::fromStdString(confirmation.title)},
          {"message", QString::fromStdString(confirmation.message)}};
}

bool DetailFormat::canSaveTurnText(const QString& text) {
  // The rule belongs to RecordingChange, so the views need no check of their own for what may be
  // saved.
  return RecordingChange::canSave(text.toStdString());
}

} // namespace velmora
