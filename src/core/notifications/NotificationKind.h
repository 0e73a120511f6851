#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/notifications/NotificationAction.h"
#include "core/notifications/NotificationCategory.h"
#include "core/record/RecordingEnd.h"
#include "core/record/RecordingFinish.h"
#include "core/record/VideoEnd.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"
#include "core/settings/StoragePause.h"
#include "core/update/AppVersion.h"

namespace velmora {

// A system notification that a pass or job asks the application to post:
// each case carries what its texts need. Two kinds are equal when they are
// the same case with equal payloads.
class NotificationKind {
public:
  struct BalanceLow {
    double hours;
    bool operator==(const BalanceLow&) const = default;
  };
  struct PausedQuota {
    ModelProvider provider;
    std::int64_t waiting;
    bool operator==(const PausedQuota&) const = default;
  };
  struct PausedKey {
    ModelProvider provider;
    bool operator==(const PausedKey&) const = default;
  };
  struct Failed {
    std::int64_t count;
    bool operator==(const Failed&) const = default;
  };
  struct CleanupStopped {
    ModelProvider provider;
    Pause pause;
    bool operator==(const CleanupStopped&) const = default;
  };
  struct RecordingEnded {
    RecordingEnd end;
    bool operator==(const RecordingEnded&) const = default;
  };
  struct VideoEnded {
    VideoEnd end;
    bool operator==(const VideoEnded&) const = default;
  };
  struct UpdateAvailable {
    AppVersion version;
    bool operator==(const UpdateAvailable&) const = default;
  };
  struct StorageStopped {
    StoragePause pause;
    bool operator==(const StorageStopped&) const = default;
  };
  struct SessionExpired {
    bool operator==(const SessionExpired&) const = default;
  };
  // The storage state file was found damaged and rebuilt.
  struct StorageStateRepaired {
    bool operator==(const StorageStateRepaired&) const = default;
  };
  using Case =
      std::variant<BalanceLow, PausedQuota, PausedKey, Failed, CleanupStopped, RecordingEnded, VideoEnded,
                   UpdateAvailable, StorageStopped, SessionExpired, StorageStateRepaired>;

  static NotificationKind balanceLow(double hours) { return NotificationKind(BalanceLow{hours}); }
  static NotificationKind pausedQuota(ModelProvider provider, std::int64_t waiting) {
    return NotificationKind(PausedQuota{provider, waiting});
  }
  static NotificationKind pausedKey(ModelProvider provider) { return NotificationKind(PausedKey{provider}); }
  static NotificationKind failed(std::int64_t count) { return NotificationKind(Failed{count}); }
  static NotificationKind cleanupStopped(ModelProvider provider, Pause pause) {
    return NotificationKind(CleanupStopped{provider, pause});
  }
  static NotificationKind recordingEnded(RecordingEnd end) { return NotificationKind(RecordingEnded{end}); }
  static NotificationKind videoEnded(VideoEnd end) { return NotificationKind(VideoEnded{end}); }
  static NotificationKind updateAvailable(AppVersion version) {
    return NotificationKind(UpdateAvailable{version});
  }
  static NotificationKind storageStopped(StoragePause pause) {
    return NotificationKind(StorageStopped{pause});
  }
  static NotificationKind sessionExpired() { return NotificationKind(SessionExpired{}); }
  static NotificationKind storageStateRepaired() { return NotificationKind(StorageStateRepaired{}); }

  // The notice after a recording on this machine: none when the user stopped
  // it, the application quit, or nothing was kept.
  static std::optional<NotificationKind> afterRecording(RecordingEnd end, const RecordingFinish& finish);

  // "com.velmora.app.notification." and the kind's suffix. A newer notification
  // replaces an older one with the same identifier; only cleanup stops have
  // one identifier per provider.
  std::string identifier() const;
  NotificationCategory category() const;
  // The buttons of the kind's category.
  std::vector<NotificationAction> actions() const;
  std::string title() const;
  std::string body() const;

  const Case& value() const { return value_; }

  bool operator==(const NotificationKind&) const = default;

private:
  explicit NotificationKind(Case value) : value_(value) {}

  Case value_;
};

} // namespace velmora
