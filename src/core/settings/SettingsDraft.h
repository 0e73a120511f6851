#pragma once

#include "core/foundation/Error.h"
#include "core/settings/ModelChoice.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Settings.h"

#include <optional>
#include <string>

namespace velmora {

// What the settings pane edits: a copy of the settings, with the key terms as
// one text and the model choices as provider and model text as typed.
struct SettingsDraft {
  struct ModelDraft {
    std::optional<ModelProvider> provider;
    std::string model;

    ModelDraft() = default;
    ModelDraft(std::optional<ModelProvider> provider, std::string model);
    explicit ModelDraft(const std::optional<ModelChoice>& choice);

    // The provider with the trimmed model text; none without a provider or model text.
    std::optional<ModelChoice> choice() const;

    bool operator==(const ModelDraft&) const = default;
  };

  // Why a draft cannot be saved yet.
  class Incomplete : public Error {
  public:
    enum class Kind { speechModel, cleanupModel, summaryModel, storageFields, storageEndpoint };
    explicit Incomplete(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const Incomplete& other) const { return kind_ == other.kind_; }

  private:
    Kind kind_;
  };

  Settings settings;
  // One key term per line.
  std::string keyterms;
  ModelDraft speech;
  // No provider means None.
  ModelDraft cleanup;
  ModelDraft summary;
  // Made from settings rather than empty.
  bool loaded = false;

  // The empty draft of the default settings.
  SettingsDraft();
  explicit SettingsDraft(const Settings& settings);

  // The model draft to show when the user picks this speech engine.
  ModelDraft speechDraft(ModelProvider provider) const;
  // The cleanup or summary model runs on a server on this computer.
  bool usesServerOnThisMac() const;
  // The given settings with the draft's fields put in; fails with Incomplete.
  Settings applied(const Settings& current) const;

  bool operator==(const SettingsDraft&) const = default;
};

} // namespace velmora
