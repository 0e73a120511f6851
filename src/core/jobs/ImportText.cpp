/*
 * Sums up an import report in one line for the user. Each file result is sorted into one of five
 * kinds, the kinds are counted, and the counts above zero are joined in a fixed order. A busy
 * problem replaces the summary, while a cancelled one only adds to it.
 */
#include "core/jobs/ImportText.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <vector>

namespace velmora::ImportText {

namespace {

// The kinds of a file's outcome, in the order of the summary.
enum class Kind { stored, alreadyThere, tooShort, notAudio, failed };
// This array sets the printing order and the size of the counts in result. The enum values index
// those counts, so they must stay 0 to 4 without gaps.
constexpr std::array<Kind, 5> kindsInOrder{Kind::stored, Kind::alreadyThere, Kind::tooShort, Kind::notAudio,
                                           Kind::failed};

Kind kindOf(const ImportFileResult& file) {
  if (file.storedID()) return Kind::stored;
  if (file.isFailed()) return Kind::failed;
  // The refusal is dereferenced unchecked: a file that is neither stored nor failed must carry
  // one.
  switch (*file.refusal()) {
  case ImportRefusal::alreadyInArchive:
    return Kind::alreadyThere;
  case ImportRefusal::tooShort:
    return Kind::tooShort;
  case ImportRefusal::notAudio:
    return Kind::notAudio;
  }
  return Kind::failed;
}

// The plain count also for one: "1 imported".
std::string text(Kind kind, std::size_t count) {
  switch (kind) {
  case Kind::stored:
    return fmt::format("{} imported", count);
  case Kind::alreadyThere:
    return fmt::format("{} already in the archive", count);
  case Kind::tooShort:
    return fmt::format("{} too short", count);
  case Kind::notAudio:
    return fmt::format("{} could not be read", count);
  case Kind::failed:
    return fmt::format("{} could not be imported", count);
  }
  return {};
}

} // namespace

std::optional<std::string> result(const JobReport& report) {
  const auto problem = report.problem ? std::optional(report.problem->kind()) : std::nullopt;
  if (problem == JobProblem::Kind::busy)
    return "Another import is running; add the files again when it has ended";
  const bool cancelled = problem == JobProblem::Kind::cancelled;

  std::array<std::size_t, kindsInOrder.size()> counts{};
  for (const auto& file : report.imports) ++counts[static_cast<std::size_t>(kindOf(file))];
  std::vector<std::string> parts;
  for (const auto kind : kindsInOrder)
    if (const auto count = counts[static_cast<std::size_t>(kind)]) parts.push_back(text(kind, count));
  if (parts.empty()) return cancelled ? std::optional<std::string>("The import was cancelled") : std::nullopt;

  auto line = fmt::format("{}", fmt::join(parts, ", "));
  // Two files too short and a cancelled job give "Nothing imported: 2 too short; the import was
  // cancelled".
  if (counts[static_cast<std::size_t>(Kind::stored)] == 0) line = "Nothing imported: " + line;
  if (cancelled) line += "; the import was cancelled";
  return line;
}

} // namespace velmora::ImportText
