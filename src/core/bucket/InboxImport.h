#pragma once

#include "core/audio/ImportRefusal.h"

#include <string>
#include <utility>
#include <variant>

namespace velmora {

// What became of one file of the storage's inbox.
class InboxImport {
public:
  // The file became a new recording of the archive under this ID.
  static InboxImport stored(std::string id) { return InboxImport(Stored{std::move(id)}); }
  // The archive already holds this audio, as the recording with this ID.
  static InboxImport alreadyThere(std::string id) { return InboxImport(AlreadyThere{std::move(id)}); }
  // Not imported, for this reason.
  static InboxImport refused(ImportRefusal reason) { return InboxImport(reason); }

  // The ID of a stored recording; null otherwise.
  const std::string* storedID() const {
    const auto* stored = std::get_if<Stored>(&value_);
    return stored ? &stored->id : nullptr;
  }
  // The ID of the recording that already holds the audio; null otherwise.
  const std::string* holderID() const {
    const auto* there = std::get_if<AlreadyThere>(&value_);
    return there ? &there->id : nullptr;
  }
  // The reason of a refusal; null otherwise.
  const ImportRefusal* refusal() const { return std::get_if<ImportRefusal>(&value_); }

  bool operator==(const InboxImport&) const = default;

private:
  struct Stored {
    std::string id;
    bool operator==(const Stored&) const = default;
  };
  struct AlreadyThere {
    std::string id;
    bool operator==(const AlreadyThere&) const = default;
  };

  explicit InboxImport(std::variant<Stored, AlreadyThere, ImportRefusal> value) : value_(std::move(value)) {}

  std::variant<Stored, AlreadyThere, ImportRefusal> value_;
};

} // namespace velmora
