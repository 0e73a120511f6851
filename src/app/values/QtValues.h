#pragma once

#include "core/foundation/Timestamp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the core's values reach the views.
namespace velmora {

inline QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// Empty when absent.
inline QString qtOptionalText(const std::optional<std::string>& text) {
  return text ? qtText(*text) : QString();
}
// A file's address; empty without a file.
inline QUrl qtFileUrl(const std::optional<std::filesystem::path>& path) {
  return path ? QUrl::fromLocalFile(qtText(path->string())) : QUrl();
}
inline QStringList qtTexts(const std::vector<std::string>& texts) {
  QStringList list;
  for (const auto& text : texts) list.append(qtText(text));
  return list;
}
inline std::vector<std::string> stdTexts(const QStringList& texts) {
  std::vector<std::string> list;
  for (const auto& text : texts) list.push_back(text.toStdString());
  return list;
}
// In UTC, to the millisecond.
inline QDateTime qtDateTime(Timestamp instant) {
  return QDateTime::fromMSecsSinceEpoch(instant.milliseconds(), Qt::UTC);
}

} // namespace velmora
