#pragma once

#include "app/model/ArchiveView.h"
#include "app/model/BalanceView.h"
#include "app/model/LastRunView.h"
#include "app/model/ProviderFlags.h"
#include "app/model/ProviderTexts.h"
#include "app/model/SessionView.h"
#include "app/model/SpeechModelView.h"
#include "app/model/StorageView.h"

#include "core/status/Snapshot.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The status snapshot as the views read it: plain values and ready-made
// texts, instants as dates, enumerations by case name. A part the snapshot
// lacks is null.
class SnapshotView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status")

  Q_PROPERTY(QDateTime takenAt MEMBER takenAt_ CONSTANT)
  Q_PROPERTY(bool isNew MEMBER isNew_ CONSTANT)
  Q_PROPERTY(velmora::LastRunView* lastRun MEMBER lastRun_ CONSTANT)
  Q_PROPERTY(velmora::ArchiveView* archive MEMBER archive_ CONSTANT)
  Q_PROPERTY(velmora::SessionView* session MEMBER session_ CONSTANT)
  // Each provider's key presence by case name.
  Q_PROPERTY(velmora::ProviderTexts* modelKeys MEMBER modelKeys_ CONSTANT)
  // The sentence of each provider whose stored key was refused; empty for the others.
  Q_PROPERTY(velmora::ProviderTexts* keyRejections MEMBER keyRejections_ CONSTANT)
  // Whether each provider can be used: its key is there, or it needs none.
  Q_PROPERTY(velmora::ProviderFlags* modelReady MEMBER modelReady_ CONSTANT)
  Q_PROPERTY(velmora::BalanceView* balance MEMBER balance_ CONSTANT)
  Q_PROPERTY(velmora::SpeechModelView* speechModel MEMBER speechModel_ CONSTANT)
  Q_PROPERTY(velmora::StorageView* storage MEMBER storage_ CONSTANT)

public:
  SnapshotView(const Snapshot& snapshot, QObject* parent);

private:
  QDateTime takenAt_;
  bool isNew_;
  LastRunView* lastRun_;
  ArchiveView* archive_;
  SessionView* session_;
  ProviderTexts* modelKeys_;
  ProviderTexts* keyRejections_;
  ProviderFlags* modelReady_;
  BalanceView* balance_;
  SpeechModelView* speechModel_;
  StorageView* storage_;
};

} // namespace velmora
