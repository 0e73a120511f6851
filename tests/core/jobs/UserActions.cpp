#include "UserActions.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace velmora::test {

namespace {

// 116 characters of the CJK block, a run that differs from mark to mark.
std::string cjkRun(int number) {
  std::string text;
  for (int index = 0; index < 116; ++index) {
    const char32_t code = 0x4E00 + static_cast<char32_t>((number * 131 + index * 7) % 0x5000);
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  return text;
}

} // namespace

const char* UserActions::name(Kind kind) {
  switch (kind) {
  case Kind::turnText:
    return "corrected a turn of";
  case Kind::speakerName:
    return "named a voice of";
  case Kind::title:
    return "retitled";
  case Kind::deletion:
    return "deleted";
  case Kind::import:
    return "imported";
  case Kind::inbox:
    return "dropped into the inbox";
  case Kind::putBack:
    return "put back";
  case Kind::retranscription:
    return "had transcribed again";
  case Kind::summary:
    return "had summarised again";
  case Kind::speakerEverywhere:
    return "named everywhere";
  }
  return "?";
}

std::optional<UserActions::Kind> UserActions::pick(std::mt19937& random) const {
  const int roll = std::uniform_int_distribution<int>(0, 25)(random);
  if (roll < 5) return Kind::turnText;
  if (roll < 8) return Kind::speakerName;
  if (roll < 12) return Kind::title;
  if (roll < 14) return Kind::deletion;
  if (roll < 16) return Kind::import;
  if (roll < 18) return Kind::inbox;
  if (roll < 20) return Kind::putBack;
  if (roll < 21) return Kind::retranscription;
  if (roll < 22) return Kind::summary;
  if (roll < 24) return Kind::speakerEverywhere;
  return std::nullopt;
}

const LocalRecording* UserActions::anyOf(const std::map<std::string, LocalRecording>& recordings,
                                         std::mt19937& random, bool transcribed) {
  std::vector<const LocalRecording*> candidates;
  for (const auto& [id, recording] : recordings)
    if (!transcribed || (recording.manifest.transcript && recording.manifest.transcript->transcriptSHA256))
      candidates.push_back(&recording);
  if (candidates.empty()) return nullptr;
  return candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(random)];
}

std::pair<std::string, std::string> UserActions::nextMark(Kind kind, const std::string& home) {
  const int number = next_++;
  const auto tag = fmt::format("#{:03}", number);
  switch (kind) {
  case Kind::turnText:
    return {fmt::format("turn {} by {}", tag, home), tag};
  case Kind::speakerName:
  case Kind::speakerEverywhere:
    return {fmt::format("voice {} by {}", tag, home), tag};
  case Kind::title:
    return {cjkRun(number) + tag, tag};
  default:
    return {"", tag};
  }
}

std::set<std::string> UserActions::deleted() const {
  std::set<std::string> ids;
  for (const auto& action : done_)
    if (action.kind == Kind::deletion) ids.insert(action.id);
  return ids;
}

std::map<std::string, UserActions::End> UserActions::ends() const {
  std::map<std::string, End> ends;
  // The computers that deleted each recording since its last put-back.
  std::map<std::string, std::set<std::string>> deleters;
  for (const auto& action : done_) {
    if (action.kind == Kind::deletion) {
      deleters[action.id].insert(action.home);
      ends[action.id] = End::gone;
    } else if (action.kind == Kind::putBack) {
      const auto& homes = deleters[action.id];
      const bool both = homes.contains(action.home) && homes.size() > 1;
      ends[action.id] = both ? End::undecided : End::back;
      deleters.erase(action.id);
    }
  }
  return ends;
}

std::set<std::string> UserActions::gone() const {
  std::set<std::string> ids;
  for (const auto& [id, end] : ends())
    if (end == End::gone) ids.insert(id);
  return ids;
}

std::set<std::string> UserActions::undecided() const {
  std::set<std::string> ids;
  for (const auto& [id, end] : ends())
    if (end == End::undecided) ids.insert(id);
  return ids;
}

bool UserActions::transcribedAgainAfter(const Action& correction) const {
  return std::any_of(done_.begin(), done_.end(), [&](const Action& action) {
    return action.kind == Kind::retranscription && action.id == correction.id &&
           action.round > correction.round;
  });
}

std::set<std::string> UserActions::added() const {
  std::set<std::string> ids;
  for (const auto& action : done_)
    if (action.kind == Kind::import || action.kind == Kind::inbox) ids.insert(action.id);
  return ids;
}

} // namespace velmora::test
