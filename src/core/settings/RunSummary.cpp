/*
 * Converts the summary of a run to JSON and back. The error text is written only when there is one
 * and may be absent on reading; the other keys are required, and the exit code must also fit its
 * range.
 */
#include "core/settings/RunSummary.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"

namespace velmora {

JsonValue toJson(const RunSummary& summary) {
  return JsonObjectBuilder()
      .set("started_at", summary.startedAt)
      .set("finished_at", summary.finishedAt)
      .set("counts", summary.counts)
      .set("failures", summary.failures)
      .set("exit_code", summary.exitCode)
      .setIfPresent("error", summary.error)
      .build();
}

RunSummary fromJson(const JsonReader& reader, JsonType<RunSummary>) {
  RunSummary summary;
  summary.startedAt = reader.required<Timestamp>("started_at");
  summary.finishedAt = reader.required<Timestamp>("finished_at");
  summary.counts = reader.required<std::map<std::string, std::int64_t>>("counts");
  summary.failures = reader.required<std::vector<RunFailure>>("failures");
  // Read at 64 bits so that the range check sees the number before it is narrowed: 4294967296
  // fails here instead of becoming 0.
  auto exitCode = reader.required<std::int64_t>("exit_code");
  if (exitCode < 0 || exitCode > 255) reader.member("exit_code").fail("exit code outside 0...255");
  summary.exitCode = static_cast<int>(exitCode);
  summary.error = reader.optional<std::string>("error");
  return summary;
}

} // namespace velmora
