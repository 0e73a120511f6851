#pragma once

#include "core/audio/AudioSource.h"
#include "core/audio/ImportRefusal.h"

#include <optional>
#include <variant>

namespace velmora {

// What to do with an audio file that is to be imported: store its bytes
// unchanged (the formats the archive keeps), convert it to Ogg Opus, or
// refuse it.
class ImportPlan {
public:
  static ImportPlan copy(AudioSource::Format format) { return ImportPlan(format); }
  static ImportPlan refuse(ImportRefusal reason) { return ImportPlan(reason); }
  static ImportPlan encode() { return ImportPlan(Encode{}); }

  // The format kept by a copy; none for the other plans.
  std::optional<AudioSource::Format> copiedFormat() const { return alternative<AudioSource::Format>(); }
  // The reason of a refusal; none for the other plans.
  std::optional<ImportRefusal> refusal() const { return alternative<ImportRefusal>(); }
  bool encodes() const { return std::holds_alternative<Encode>(value_); }

  bool operator==(const ImportPlan&) const = default;

private:
  struct Encode {
    bool operator==(const Encode&) const = default;
  };
  using Value = std::variant<AudioSource::Format, ImportRefusal, Encode>;

  explicit ImportPlan(Value value) : value_(value) {}

  template <typename T> std::optional<T> alternative() const {
    if (const auto* found = std::get_if<T>(&value_)) return *found;
    return std::nullopt;
  }

  Value value_;
};

} // namespace velmora
