#pragma once

#include "core/archive/LocalRecording.h"

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// What users do on their computers between syncs, as a seeded generator
// chooses: correct a turn, name a voice, retitle (with the longest title
// the archive takes, in CJK), delete a recording, import a file, drop a file
// into the storage's inbox, put a deleted recording back from the Trash,
// have a recording transcribed again or its summary written again, name a
// speaker for every recording in the settings.
// Every correction carries a mark of its own, a
// text no other correction has, so that where it ended up can be told from
// the files alone.
class UserActions {
public:
  enum class Kind {
    turnText,
    speakerName,
    title,
    deletion,
    import,
    inbox,
    putBack,
    retranscription,
    summary,
    speakerEverywhere
  };

  struct Action {
    int round = 0;
    std::string home;
    Kind kind = Kind::turnText;
    // The recording; for a speaker named for every recording, the speaker.
    std::string id;
    // The correction's own text; empty for the actions that correct nothing.
    std::string mark;
    // "#007": the part of the mark that no other action's mark has.
    std::string tag;
    // The audio of the transcript the user corrected: a correction goes
    // with its transcript when other audio is transcribed anew, also audio
    // that came before the correction and was not transcribed yet. For a
    // title, the audio of the manifest it was given in.
    std::string audioSHA256;
  };

  static const char* name(Kind kind);

  // The kind of the next action, or none when the user does nothing.
  std::optional<Kind> pick(std::mt19937& random) const;

  // A recording of `recordings` to act on, or none when there is none.
  static const LocalRecording* anyOf(const std::map<std::string, LocalRecording>& recordings,
                                     std::mt19937& random, bool transcribed);

  // The mark and tag the next action of `kind` by `home` carries: "turn #007
  // by A", "voice #007 by A" (also for a speaker named everywhere), and for a title 116 CJK characters then
  // "#007": 120 characters, the most a title may have, 352 bytes, so that every name made from it is cut.
  std::pair<std::string, std::string> nextMark(Kind kind, const std::string& home);

  void remember(Action action) { done_.push_back(std::move(action)); }
  const std::vector<Action>& done() const { return done_; }

  // The recordings the users ever deleted, and those they brought in.
  std::set<std::string> deleted() const;
  std::set<std::string> added() const;
  // Of the deleted recordings, those that stay deleted, and those whose end
  // either way is right: a put-back undoes the deletions its computer saw,
  // so one that follows deletions on both computers, each not yet seen by
  // the other, may lose to the other's deletion or undo it.
  std::set<std::string> gone() const;
  std::set<std::string> undecided() const;
  // Whether a user had the recording of `correction` transcribed again
  // after it, which drops the corrections of the transcript it replaces.
  bool transcribedAgainAfter(const Action& correction) const;

private:
  enum class End { gone, back, undecided };
  // What the users' deletions and put-backs of each recording come to.
  std::map<std::string, End> ends() const;

  int next_ = 1;
  std::vector<Action> done_;
};

} // namespace velmora::test
