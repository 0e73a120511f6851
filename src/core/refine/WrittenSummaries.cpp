/*
 * Keeps one small text file per recording with up to two summary hashes, one to a line, the newest
 * last. Recording a hash reads the old file through of() and replaces it whole, so an unreadable
 * record is simply started afresh. A summary entry arriving from the storage takes the same path,
 * but a failure there is logged and not thrown.
 */
#include "core/refine/WrittenSummaries.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Error.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/Log.h"

#include <sstream>

namespace velmora {

namespace {

// Two hashes and their line ends.
constexpr std::size_t recordLimit = 256;

} // namespace

std::filesystem::path WrittenSummaries::fileOf(const std::string& id) const {
  // Any recording ID gives a plain file name.
  return folder_ / Digest::sha256Hex(id);
}

std::optional<std::vector<std::string>> WrittenSummaries::of(const std::string& id) const {
  std::optional<std::string> text;
  try {
    text = readFileContentsIfPresent(fileOf(id), recordLimit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  std::vector<std::string> hashes;
  std::istringstream lines(*text);
  // Lines that are no SHA-256 hash are passed over; a record left with none counts as absent.
  for (std::string line; std::getline(lines, line);)
    if (Digest::isSha256Hex(line)) hashes.push_back(line);
  if (hashes.empty()) return std::nullopt;
  return hashes;
}

void WrittenSummaries::record(const std::string& id, const std::string& sha256) const {
  std::string text;
  // With A and B on file, recording C leaves B and C. back() is valid because of() never gives an
  // empty list.
  if (const auto known = of(id)) text = known->back() + "\n";
  Atomic::write(text + sha256 + "\n", fileOf(id), Atomic::defaultMode);
}

void WrittenSummaries::recordArriving(const std::string& id, const Manifest* previous, const Manifest& incoming,
                                      const std::string& sha256) const {
  if (!incoming.summary) return;
  if (previous && previous->summary && previous->summary->generatedAt == incoming.summary->generatedAt) return;
  try {
    record(id, sha256);
  } catch (...) {
    Log::models().error("{}: cannot record the summary brought from the storage: {}", pub(id),
                        pub(describeError(std::current_exception())));
  }
}

} // namespace velmora
