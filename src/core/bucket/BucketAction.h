#pragma once

#include "core/bucket/BucketPhase.h"
#include "core/bucket/BucketStep.h"

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora {

// One planned action of a storage pass.
class BucketAction {
public:
  // Run the step.
  struct Files {
    BucketStep step;
    bool operator==(const Files&) const = default;
  };
  // Move the local recording to the Trash: another computer deleted it (pull).
  struct Trash {
    std::string id;
    bool operator==(const Trash&) const = default;
  };
  // A deletion recorded here is no longer wanted: the recording is back (pull).
  struct CancelTombstone {
    std::string id;
    bool operator==(const CancelTombstone&) const = default;
  };
  // The tombstone this computer wrote, or moved the recording to the Trash
  // for, was withdrawn since by a put-back elsewhere: the deletion
  // remembered here goes, so that the recording comes back (pull).
  struct TakeBack {
    std::string id;
    bool operator==(const TakeBack&) const = default;
  };
  // Publish a deletion made here and delete the recording's objects (push).
  struct WriteTombstone {
    std::string id;
    bool operator==(const WriteTombstone&) const = default;
  };
  // The recording was put back here: its tombstone goes (push). One the
  // listing did not show is gone already: only the record of it goes.
  struct WithdrawTombstone {
    std::string id;
    bool listed = true;
    bool operator==(const WithdrawTombstone&) const = default;
  };
  // Delete objects left in the storage by a recording with a tombstone (push).
  struct DeleteObjects {
    std::string id;
    std::vector<std::string> files;
    bool operator==(const DeleteObjects&) const = default;
  };
  using Case =
      std::variant<Files, Trash, CancelTombstone, TakeBack, WriteTombstone, WithdrawTombstone, DeleteObjects>;

  // From any one of the cases.
  template <typename T>
  requires(!std::is_same_v<T, BucketAction> && std::is_constructible_v<Case, T>) BucketAction(T value)
      : case_(std::move(value)) {}

  const Case& value() const { return case_; }
  template <typename T> const T* as() const { return std::get_if<T>(&case_); }
  const std::string& id() const;
  BucketPhase phase() const;

  bool operator==(const BucketAction&) const = default;

private:
  Case case_;
};

} // namespace velmora
