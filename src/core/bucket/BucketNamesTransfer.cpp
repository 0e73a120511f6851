#include "core/bucket/BucketNamesTransfer.h"

#include "core/bucket/BucketSpeakerNames.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"
#include "core/settings/SettingsStore.h"
#include "core/transcribe/SpeakerNames.h"

#include <utility>

namespace velmora {

namespace {

// The names in the settings file as it is now; the configuration's when the
// file is missing or cannot be read.
BucketSpeakerNames::Names localNames(const Config& config) {
  try {
    if (auto settings = SettingsStore::read(config.paths.settingsFile, SettingsStore::IfMissing::none))
      return settings->transcription.speakerNames;
  } catch (...) {
  }
  return config.settings.transcription.speakerNames;
}

} // namespace

BucketNamesTransfer::BucketNamesTransfer(const Config& config, const S3Client& client, BucketLayout layout,
                                         std::string timeZone, std::stop_token cancel)
    : config_(config), client_(client), layout_(std::move(layout)), timeZone_(std::move(timeZone)),
      cancel_(std::move(cancel)) {}

bool BucketNamesTransfer::pullNames(const BucketListing& listing, BucketLedger& ledger) const {
  const auto record = ledger.read([](const BucketState& state) { return state.speakerNames; });
  const auto action = BucketSpeakerNames::action(localNames(config_), listing.speakerNames, record);
  if (!action || action->kind != BucketSpeakerNames::Action::Kind::fetch) return false;

  const auto folder = config_.paths.storageTemporary();
  try {
    std::filesystem::create_directories(folder);
    const TemporaryFile part(folder / "speaker-names.json.part");
    const auto download = client_.get(layout_.speakerNames(), part.path(), {}, cancel_);
    const auto remote =
        BucketSpeakerNames::decode(readFileContents(part.path(), FileContents::smallFileLimit));
    if (!remote) {
      Log::storage().error("the storage's speaker names are not readable; left alone");
      return false;
    }
    // This computer's own names, stored but not recorded, are no change made
    // elsewhere, also where another computer merged them since: every name
    // changed here since stays.
    const auto sending = ledger.read([](const BucketState& state) { return state.speakerNamesSending; });
    const auto base = record ? record->names : BucketSpeakerNames::Names{};
    // Merged against the file as it is at this moment, under the one lock of
    // the settings writers, so that a save beside the sync is never undone;
    // a file that exists but cannot be read fails here and is left alone.
    bool changed = false;
    BucketSpeakerNames::Names merged;
    const auto written = SettingsStore::update(
        config_.paths.settingsFile, config_.paths.userHome, config_.settings, [&](Settings& settings) {
          auto& names = settings.transcription.speakerNames;
          merged = BucketSpeakerNames::merge(base, names, *remote, sending);
          changed = merged != names;
          if (changed) names = merged;
          return changed;
        });
    if (changed) {
      auto rendered = config_;
      rendered.settings = written;
      SpeakerNames::apply(rendered, timeZone_, cancel_);
    }
    ledger.changeAndSave([&](BucketState& state) {
      state.speakerNames = BucketState::NamesRecord{download.info.etag, *remote};
      state.speakerNamesSending.reset();
    });
    Log::storage().info("speaker names from the storage: {} names, settings changed: {}", pub(merged.size()),
                        pub(changed));
    return changed;
  } catch (...) {
    Log::storage().error("speaker names not pulled: {}", pub(storageFailure(std::current_exception())));
    return false;
  }
}

void BucketNamesTransfer::pushNames(const BucketListing& listing, BucketLedger& ledger) const {
  const auto local = localNames(config_);
  const auto action = BucketSpeakerNames::action(
      local, listing.speakerNames, ledger.read([](const BucketState& state) { return state.speakerNames; }));
  if (!action || action->kind != BucketSpeakerNames::Action::Kind::upload) return;

  const auto folder = config_.paths.storageTemporary();
  try {
    std::filesystem::create_directories(folder);
    const TemporaryFile file(folder / "speaker-names.json");
    Atomic::write(BucketSpeakerNames::encoded(local), file.path(), 0644);
    ledger.changeAndSave([&](BucketState& state) { state.speakerNamesSending = local; });
    const auto upload = client_.put(layout_.speakerNames(), file.path(), "application/json",
                                    *action->condition, {}, {}, cancel_);
    ledger.changeAndSave([&](BucketState& state) {
      state.speakerNames = BucketState::NamesRecord{upload.etag, local};
      state.speakerNamesSending.reset();
    });
    Log::storage().info("speaker names copied to the storage: {}", pub(local.size()));
  } catch (...) {
    Log::storage().error("speaker names not pushed: {}", pub(storageFailure(std::current_exception())));
  }
}

} // namespace velmora
