/*
 * Answers the detail view's questions about folder renaming, the summary's provider and a
 * recording's state. Each answer is worked out on the call from the session and the listed rows,
 * and is false or empty when the configuration, model or row is absent.
 */
#include "app/model/AppModel.h"

#include "app/model/QtValues.h"
#include "app/services/HostTimeZone.h"
#include "core/status/RecordingStateLabel.h"

#include <algorithm>

namespace velmora {
namespace {

QString toneName(RecordingStateLabel::Tone tone) {
  switch (tone) {
  case RecordingStateLabel::Tone::active:
    return "active";
  case RecordingStateLabel::Tone::done:
    return "done";
  case RecordingStateLabel::Tone::danger:
    return "danger";
  case RecordingStateLabel::Tone::normal:
    break;
  }
  // Normal leaves the switch by its break, so this line also serves a value outside the
  // enumeration.
  return "normal";
}

} // namespace

bool AppModel::renameFolders() const {
  return session_.config() && session_.config()->settings.processing.renameFolders;
}

QString AppModel::summaryProviderName() const {
  if (!session_.config() || !session_.config()->settings.processing.summaryModel) return {};
  return qtText(rawValue(session_.config()->settings.processing.summaryModel->provider));
}

QVariantMap AppModel::recordingStateLabel(const QString& id) const {
  const auto& rows = recordings_.rows();
  const auto row = std::find_if(rows.begin(), rows.end(), [wanted = id.toStdString()](const RecordingRow& r) {
    return r.id == wanted;
  });
  // An ID that isn't listed gives a map without "text" and "tone".
  if (row == rows.end()) return {};
  // The label is worked out for the time the rows were loaded; the clock stands in only while no
  // load time is known.
  const RecordingStateLabel label(*row, session_.progress(),
                                  recordings_.recordingsLoadedAt().value_or(session_.clock().now()),
                                  hostTimeZone());
  return {{"text", QString::fromStdString(label.text)}, {"tone", toneName(label.tone)}};
}

} // namespace velmora
