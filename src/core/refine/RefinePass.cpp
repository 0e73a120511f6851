/*
 * Prepares a refinement pass from the configuration and surrounds it with the reading and writing
 * of the saved state. The chosen providers get one client each, and without any client there is no
 * pass. A run loads the processing group, lets the static overload work on that copy and writes it
 * back even after a failure. Notices are worked out in a separate call after the run, because they
 * compare its report with the state it has written.
 */
#include "core/refine/RefinePass.h"

#include "core/foundation/ContextError.h"
#include "core/foundation/Log.h"
#include "core/models/ModelClients.h"
#include "core/models/ModelKeyStore.h"
#include "core/refine/RefineNotices.h"
#include "core/settings/AttemptLimit.h"
#include "core/settings/Config.h"

#include <limits>

namespace velmora {

namespace {

// The provider's key; none when it has none or it cannot be read (logged).
std::optional<APIKey> keyOf(const ModelKeyStore& keys, ModelProvider provider) {
  // A key that cannot be read counts as no key, so trouble with one provider does not keep the
  // others from getting a client.
  try {
    if (auto stored = keys.load(provider)) return stored->key;
  } catch (const std::exception&) {
    Log::models().error("{} key unreadable: {}", pub(rawValue(provider)),
                        pub(describeError(std::current_exception())));
  }
  return std::nullopt;
}

} // namespace

// With processing off both choices stay empty, which makes providers() empty and forConfig return
// none.
RefinePass::Settings RefinePass::Settings::of(const Config& config) {
  const auto& processing = config.processing();
  Settings settings;
  if (processing.enabled) {
    settings.cleanup = processing.cleanupModel;
    settings.summary = processing.summaryModel;
  }
  settings.maxAttempts = clampedAttempts(processing.maxAttempts);
  settings.speakerNames = config.transcription().speakerNames;
  settings.renameFolders = processing.renameFolders;
  return settings;
}

std::set<ModelProvider> RefinePass::Settings::providers() const {
  // A set, so one provider chosen for both steps counts once and gets a single client. A choice
  // whose provider cannot write text is left out.
  std::set<ModelProvider> providers;
  for (const auto* choice : {&cleanup, &summary})
    if (*choice && can((*choice)->provider, ModelCapability::text)) providers.insert((*choice)->provider);
  return providers;
}

std::optional<RefinePass> RefinePass::forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                                const std::string& timeZone, Trash trash) {
  auto settings = Settings::of(config);
  const auto chosen = settings.providers();
  // Decided before the key store is opened: a pass with nothing to do reads no keys.
  if (chosen.empty()) {
    Log::models().debug("processing skipped: off or no model chosen");
    return std::nullopt;
  }
  const ModelKeyStore keys(config);
  Clients clients;
  for (const auto provider : modelProvidersOffering(ModelCapability::text)) {
    if (!chosen.contains(provider)) continue;
    // The key may be none here; whether the provider can be used without one is decided by the
    // client factory, and a null client leaves the provider out of the map.
    if (auto client = ModelClients::live(provider, config, keyOf(keys, provider), transport))
      clients.emplace(provider, std::move(client));
  }
  // One usable client is enough: with cleanup and summary on two providers and a key for only one,
  // the pass is still built.
  if (clients.empty()) {
    Log::models().debug("processing skipped: no key for the chosen models");
    return std::nullopt;
  }
  RefinePass pass(std::move(clients), Archive(config.paths.archive, timeZone), std::move(trash),
                  std::move(settings), StateStore(config.paths.state()));
  // The constructor does not take this record, so it has to be set before the pass is handed out.
  pass.writtenSummaries = WrittenSummaries(config.paths.writtenSummaries());
  return pass;
}

std::variant<RefinePass::OutputLimits, ModelError> RefinePass::outputLimits(const ModelClient& client,
                                                                            std::stop_token cancel) {
  try {
    OutputLimits limits;
    // A model that states no limit, or one below 1, gets no entry, so an id missing from the map
    // means its limit is unknown. A limit of 0 is dropped, while 8192 is kept.
    for (const auto& model : client.listModels(ModelCapability::text, std::move(cancel)))
      if (model.maxOutputTokens && *model.maxOutputTokens >= 1) limits[model.id] = *model.maxOutputTokens;
    return limits;
  } catch (const ModelError& error) {
    const auto status = error.status();
    Log::models().error("cannot list the {} models; output limit unknown (status {}, code {})",
                        pub(rawValue(client.provider())), pub(status ? std::to_string(*status) : "-"),
                        pub(error.code()));
    // Returned as a value, so the caller can tell a failed listing from one that simply gave no
    // limits.
    return error;
  } catch (const std::exception&) {
    // Other exceptions, a cancellation among them, are not the provider's answer and give an empty
    // map without a log entry.
    return OutputLimits{};
  }
}

RefinePassReport RefinePass::run(const RefinePassOptions& options, const WallClock& clock) const {
  // Planned without its pauses, the pass would call a paused provider.
  ProcessingState processing;
  try {
    // A failure here leaves before any step has run and before anything is written back.
    processing = state.loadForUpdate().processing;
  } catch (...) {
    throw ContextError("cannot read state.json", std::current_exception());
  }
  std::optional<RefinePassReport> report;
  std::exception_ptr failure;
  try {
    const RefineExecutor executor(archive, settings.speakerNames, settings.renameFolders, trash,
                                  writtenSummaries);
    // The processing state is passed by reference: what the pass changed in it before throwing is
    // still there for the write below.
    report = run(clients, archive, executor, settings, processing, options, clock, progress, stop, cancel);
  } catch (...) {
    // Held back instead of thrown on, so that a pause noted before the failure still reaches the
    // file.
    failure = std::current_exception();
  }
  // Only the processing group is the pass's: every other group stays as the
  // file holds it now, and a file that cannot be read is not written over.
  try {
    state.update([&](AppState& current) { current.processing = processing; });
  } catch (...) {
    throw ContextError("cannot write state.json", std::current_exception());
  }
  // Only after the write; past this line the report is set, since the pass either assigned it or
  // left a failure.
  if (failure) std::rethrow_exception(failure);
  return std::move(*report);
}

std::optional<PhaseSummary> RefinePass::phase(const RefinePassOptions& options,
                                              const WallClock& clock) const {
  try {
    const auto report = run(options, clock);
    Log::models().info("{}", pub(report.summaryLine()));
    // An error from reading the state, from the pass or from writing the state back all end in the
    // handler below, so the surrounding sync gets none instead of an exception.
    return report.phaseSummary();
  } catch (...) {
    Log::models().error("processing pass failed: {}", priv(describeError(std::current_exception())));
    return std::nullopt;
  }
}

std::vector<NotificationKind> RefinePass::notifications(const RefinePassReport& report) const {
  std::vector<NotificationKind> events;
  // Choosing the notices and marking them happen in the same update of the current state. If the
  // update throws, the caller gets no notices at all.
  state.update([&](AppState& current) { events = RefineNotices::events(current.processing, report); });
  return events;
}

} // namespace velmora
