#include "core/bucket/BucketPlanner.h"

#include "BucketTestSupport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

namespace velmora {
namespace {

using BucketFiles::Kind;
using test::at;
using test::withTranscript;

// An upload's text depends on its write condition: a new object carries no ETag, while a
// replacement shows the ETag it expects to overwrite. A wrong precondition therefore fails an
// expectation just as a wrong action does.
std::string describe(const BucketFileAction& action) {
  switch (action.kind()) {
  case BucketFileAction::Kind::upload:
    return action.condition()->kind() == S3WriteCondition::Kind::newObject
               ? "upload new"
               : "upload replacing " + action.condition()->etag();
  case BucketFileAction::Kind::download:
    return "download";
  case BucketFileAction::Kind::conflict:
    return "conflict";
  case BucketFileAction::Kind::compare:
    return "compare";
  case BucketFileAction::Kind::deleteObject:
    return "delete object";
  case BucketFileAction::Kind::deleteLocal:
    return "delete local";
  case BucketFileAction::Kind::forget:
    return "forget";
  }
  // The switch has no default, so a compiler can warn when a kind is added without a text. This
  // return serves a value that no case matches.
  return "?";
}

// The raw value of the kind is the index into the names, so their order must follow the raw
// values, and a new kind needs its name here before it is described.
std::string describe(Kind kind) {
  const char* names[] = {"derived", "audio", "video", "manifest"};
  return names[BucketFiles::rawValue(kind)];
}

// "pull audio rec-1 [new]: audio.ogg download, .manifest.json download"
std::string describe(const BucketStep& step) {
  std::string text = fmt::format("{} {} {}{}:", rawValue(step.phase), describe(step.tier), step.id,
                                 step.newRecording ? " [new]" : "");
  // The first transfer follows the colon with a space and later ones get a comma before it. The
  // order of transfers is kept as planned, because several tests assert that the manifest comes
  // after the files it names.
  for (std::size_t i = 0; i < step.transfers.size(); ++i)
    text += fmt::format("{} {} {}", i == 0 ? "" : ",", step.transfers[i].name,
                        describe(step.transfers[i].action));
  return text;
}

std::string describe(const BucketAction& action) {
  // Each as call gives a pointer that is null when the action is of another kind, so the first
  // match decides the text.
  if (const auto* files = action.as<BucketAction::Files>()) return describe(files->step);
  if (action.as<BucketAction::Trash>()) return "trash " + action.id();
  if (action.as<BucketAction::CancelTombstone>()) return "cancel tombstone " + action.id();
  if (action.as<BucketAction::TakeBack>()) return "take back " + action.id();
  if (action.as<BucketAction::WriteTombstone>()) return "write tombstone " + action.id();
  // The listed flag tells two cases apart: the tombstone is still in the storage and has to be
  // withdrawn, or it is gone already and just the local memory of it is dropped.
  if (const auto* withdrawal = action.as<BucketAction::WithdrawTombstone>())
    return (withdrawal->listed ? "withdraw tombstone " : "forget withdrawn tombstone ") + action.id();
  // What passes the checks above is taken to be a DeleteObjects and is used without a null check,
  // so a new kind of action needs its own branch before this line.
  const auto* deletion = action.as<BucketAction::DeleteObjects>();
  return fmt::format("delete objects {}: {}", deletion->id, fmt::join(deletion->files, ", "));
}

// Keeps the order of the plan. Tests compare the vector as a whole, so an extra, missing or
// misplaced action fails them.
std::vector<std::string> describe(const BucketPlan& plan) {
  std::vector<std::string> texts;
  for (const auto& action : plan.actions) texts.push_back(describe(action));
  return texts;
}

// Hash and ETag are built from name and version, so equal versions match and different ones do
// not: version 2 of audio.ogg has the hash sha-audio.ogg-2 and the ETag etag-audio.ogg-2.
std::string hashOf(std::string_view name, int version = 1) { return fmt::format("sha-{}-{}", name, version); }
std::string etagOf(std::string_view name, int version = 1) {
  return fmt::format("etag-{}-{}", name, version);
}

// The three views the planner compares, built up by the tests.
struct World {
  // What the storage shows: objects by recording and name, plus the tombstones with their ETags
  // and times.
  BucketListing listing;
  std::map<std::string, LocalRecording> local;
  // Measured files and names marked unknown, by recording ID. They are kept apart from the
  // manifests in local, so a test can let a file disagree with the manifest that names it.
  std::map<std::string, BucketLocalFiles> files;
  // Starts without records, so a file added on one side alone counts as new until record is called
  // for it.
  BucketState state = BucketState::empty(BucketPlace("https://s3.example.com", "notes", "velmora/"));
  // IDs remembered as deleted here. A recording in this set is not downloaded just because the
  // storage holds it.
  std::set<std::string> deleted;
  bool uploadVideos = true;

  // Plans afresh from the current views at each call and changes none of them, so a test can plan,
  // alter the world or a copy of it, and plan again.
  BucketPlan plan() const { return BucketPlanner::plan(listing, local, files, state, deleted, uploadVideos); }

  // Replaces the manifest held under the same ID but leaves measured files and records as they
  // are. The put-back test relies on this to swap one manifest for another.
  void addLocal(const Manifest& manifest) { local[manifest.id] = test::localRecording(manifest); }
  void localFile(const std::string& id, const std::string& name, int version = 1) {
    // The length is 3 for each version, the same as in remote, so a change shows through the hash.
    // With different lengths an unrecorded pair would be a conflict at once instead of a compare.
    files[id].measured[name] = {3, 1735787045000, hashOf(name, version)};
  }
  void remote(const std::string& id, const std::string& name, int version = 1,
              std::optional<Timestamp> modified = std::nullopt) {
    listing.recordings[id][name] = {etagOf(name, version), 3, modified};
  }
  void record(const std::string& id, const std::string& name) {
    // Takes version 1 for both ETag and hash. A test that needs a record of another version has to
    // call state.record itself.
    state.record(id, name, test::fileRecord(etagOf(name), hashOf(name)));
  }
  // The audio changed here, and the manifest's entry with it.
  void audioChangedHere(const std::string& id) {
    localFile(id, "audio.ogg", 2);
    // Without this the audio would no longer match the hash its manifest binds, and the planner
    // would hold pushes back as for a change in progress. The measured hash of .manifest.json
    // stays at version 1, so a test that expects the manifest to be uploaded must change that too.
    local[id].manifest.audio->sha256 = hashOf("audio.ogg", 2);
  }
  // A raw transcript of version 2 made here, and the manifest that binds it.
  void transcribedHere(const std::string& id) {
    // A reference into the map, so the entry of the world itself changes. The recording must have
    // been added before, or this would create an empty one.
    auto& manifest = local[id].manifest;
    manifest = withTranscript(manifest);
    manifest.transcript->transcriptSHA256 = hashOf(".transcript.json", 2);
    localFile(id, ".transcript.json", 2);
    localFile(id, ".manifest.json", 2);
  }
  // A recording with audio that is the same here, in the storage and in the records.
  void inStep(const Manifest& manifest) {
    // Puts version 1 of each file the manifest names into all three views. The names include
    // .manifest.json itself, which is why later changes to it are planned as replacements of
    // etag-.manifest.json-1.
    addLocal(manifest);
    for (const auto& name : BucketFiles::names(manifest)) {
      localFile(manifest.id, name);
      remote(manifest.id, name);
      record(manifest.id, name);
    }
  }
};

// Its audio entry binds the audio file of version 1.
Manifest manifestOf(const std::string& id, std::string_view start = "2025-01-02T10:00:00Z") {
  auto manifest = test::audioManifest(id, at(start));
  // Has to equal the hash localFile gives version 1. Otherwise a recording set up by inStep would
  // look like audio that does not match its manifest, and the plan would not be empty.
  manifest.audio->sha256 = hashOf("audio.ogg");
  return manifest;
}

// Pins the decision for one file from its local state, its object, its record and its kind. The
// record is the common ancestor: a hash unlike h1 means changed here, an ETag unlike e1 means
// changed in the storage.
TEST(BucketPlannerTest, FileRule) {
  const LocalFile same{3, 1, "h1"};
  const LocalFile changedHere{3, 2, "h2"};
  // Differs from the listed object in length, 5 against 3. Without a record that alone proves
  // different content, hence a conflict, while equal lengths leave it open and ask for a compare.
  const LocalFile longer{5, 2, "h2"};
  const RemoteFile listed{"e1", 3};
  const RemoteFile changedThere{"e2", 3};
  const BucketState::FileRecord record{"e1", "h1", 3, 1};
  const std::optional<LocalFile> noLocal;
  const std::optional<RemoteFile> noRemote;
  const std::optional<BucketState::FileRecord> noRecord;
  struct Row {
    std::optional<BucketState::FileRecord> record;
    std::optional<LocalFile> local;
    std::optional<RemoteFile> remote;
    Kind kind;
    // Whether the storage still holds the recording. If it does, a vanished derived object was
    // deleted elsewhere and the local file follows; if not, its absence says nothing about that
    // file and it is uploaded again.
    bool remoteRecording;
    std::string expected; // empty: nothing to do
  };
  // The kind matters where one side lost an unchanged file: a missing derived file is a deletion
  // to carry over, but missing audio, video or a manifest is restored from the other side. A
  // change on the side that still has the file beats the deletion, as with changedHere without an
  // object, which gives upload new.
  const Row rows[] = {
      {noRecord, noLocal, noRemote, Kind::derived, true, ""},
      {noRecord, noLocal, listed, Kind::derived, true, "download"},
      {noRecord, same, noRemote, Kind::derived, true, "upload new"},
      {noRecord, same, listed, Kind::audio, true, "compare"},
      {noRecord, longer, listed, Kind::audio, true, "conflict"},
      {record, noLocal, noRemote, Kind::audio, true, "forget"},
      {record, noLocal, listed, Kind::derived, true, "delete object"},
      {record, noLocal, listed, Kind::audio, true, "download"},
      {record, noLocal, listed, Kind::video, true, "download"},
      {record, noLocal, listed, Kind::manifest, true, "download"},
      {record, noLocal, changedThere, Kind::derived, true, "download"},
      {record, same, noRemote, Kind::derived, true, "delete local"},
      {record, same, noRemote, Kind::derived, false, "upload new"},
      {record, same, noRemote, Kind::audio, true, "upload new"},
      {record, changedHere, noRemote, Kind::derived, true, "upload new"},
      {record, same, listed, Kind::derived, true, ""},
      {record, changedHere, listed, Kind::derived, true, "upload replacing e1"},
      {record, same, changedThere, Kind::derived, true, "download"},
      {record, changedHere, changedThere, Kind::derived, true, "conflict"},
  };
  for (const auto& row : rows) {
    // No action comes back as an empty optional, which the comparison below turns into the empty
    // text of the table.
    auto result = BucketPlanner::action(row.local, row.remote, row.record, row.kind, row.remoteRecording);
    EXPECT_EQ(result ? describe(*result) : "", row.expected)
        << "record " << row.record.has_value() << ", local " << (row.local ? row.local->sha256 : "none")
        << ", remote " << (row.remote ? row.remote->etag : "none") << ", kind " << describe(row.kind)
        << ", remote recording " << row.remoteRecording;
  }
}

// Phases decide which half of a sync carries out an action. Uploads and object deletions change
// the storage and belong to the push; the others, conflict and compare included, belong to the
// pull.
TEST(BucketPlannerTest, ActionsBelongToTheirPhases) {
  EXPECT_EQ(BucketFileAction::upload(S3WriteCondition::newObject()).phase(), BucketPhase::push);
  EXPECT_EQ(BucketFileAction::deleteObject().phase(), BucketPhase::push);
  for (const auto& action :
       {BucketFileAction::download(), BucketFileAction::conflict(), BucketFileAction::compare(),
        BucketFileAction::deleteLocal(), BucketFileAction::forget()})
    EXPECT_EQ(action.phase(), BucketPhase::pull) << describe(action);
  EXPECT_EQ(bucketPhaseFromRawValue("push"), BucketPhase::push);
  // The raw value is matched with its case, so a capital letter gives no phase instead of a near
  // match.
  EXPECT_EQ(bucketPhaseFromRawValue("Pull"), std::nullopt);
}

TEST(BucketPlannerTest, EverythingEmptyPlansNothing) {
  auto plan = World().plan();
  EXPECT_EQ(plan, BucketPlan());
  // A count of zero is left out of the map, so a plan without actions yields an empty map and not
  // a list of zeros.
  EXPECT_TRUE(plan.counts().empty());
}

TEST(BucketPlannerTest, ARecordingInStepPlansNothing) {
  World world;
  world.inStep(withTranscript(manifestOf("rec-1")));
  EXPECT_TRUE(world.plan().actions.empty());
}

// Applies the file rule within one recording, where the manifest adds two constraints: it decides
// which local files count, and it has to travel after the files it binds and before deletions of
// files it drops.
TEST(BucketPlannerTest, ComparingTheFilesOfOneRecording) {
  struct Case {
    std::string name;
    std::function<void(World&)> change;
    // The complete plan in order. An empty list means that nothing may be planned, not that the
    // case is unchecked.
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a new local file is uploaded",
       [](World& w) {
         // The manifest has to list transcript.md first, because a local file it does not list
         // counts as absent and would not be uploaded.
         w.local["rec-1"].manifest = withTranscript(w.local["rec-1"].manifest);
         w.localFile("rec-1", "transcript.md");
       },
       {"push derived rec-1: transcript.md upload new"}},
      {"a transcript deleted here is deleted in the storage",
       [](World& w) {
         // Record and object agree and the local file is missing, which for a derived file means
         // it was deleted here. Audio in the same situation is downloaded, as the next case shows.
         w.record("rec-1", "summary.md");
         w.remote("rec-1", "summary.md");
       },
       {"push derived rec-1: summary.md delete object"}},
      {"audio deleted here is fetched again",
       [](World& w) { w.files["rec-1"].measured.erase("audio.ogg"); },
       {"pull audio rec-1: audio.ogg download"}},
      {"a file changed here only replaces its object",
       [](World& w) {
         // Both files change here and their objects do not, so both are replaced under the ETag of
         // the record. The audio comes first, so the stored manifest does not name a version that
         // has yet to arrive.
         w.audioChangedHere("rec-1");
         w.localFile("rec-1", ".manifest.json", 2);
       },
       {"push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1, .manifest.json upload replacing "
        "etag-.manifest.json-1"}},
      {"a file changed on both sides is a conflict",
       [](World& w) {
         w.localFile("rec-1", ".manifest.json", 2);
         w.remote("rec-1", ".manifest.json", 2);
       },
       {"pull derived rec-1: .manifest.json conflict"}},
      {"audio unlike its manifest is a change in progress: nothing is pushed, the storage's copy comes back",
       [](World& w) {
         // The measured hash is sha-audio.ogg-2 while the manifest still binds sha-audio.ogg-1.
         // The audio then counts as absent, so it is downloaded, and the changed manifest on the
         // next line is not uploaded.
         w.localFile("rec-1", "audio.ogg", 2);
         w.localFile("rec-1", ".manifest.json", 2);
       },
       {"pull audio rec-1: audio.ogg download"}},
      {"... and is never taken for a conflict",
       [](World& w) {
         // Version 2 here and version 3 in the storage would be a conflict by the file rule.
         // Because the local audio does not match its manifest, it counts as absent and the stored
         // version wins.
         w.localFile("rec-1", "audio.ogg", 2);
         w.remote("rec-1", "audio.ogg", 3);
         w.remote("rec-1", ".manifest.json", 3);
       },
       {"pull audio rec-1: audio.ogg download, .manifest.json download"}},
      {"a raw transcript unlike its manifest's hash is a change in progress too",
       [](World& w) {
         // The manifest binds version 1 of the raw transcript while version 2 is measured. Treated
         // as a plain absent derived file it would be deleted in the storage, so the expected
         // empty plan matters: neither that deletion nor the new transcript.md nor the manifest is
         // pushed.
         auto& manifest = w.local["rec-1"].manifest;
         manifest = withTranscript(manifest);
         manifest.transcript->transcriptSHA256 = hashOf(".transcript.json");
         w.localFile("rec-1", ".transcript.json", 2);
         w.record("rec-1", ".transcript.json");
         w.remote("rec-1", ".transcript.json");
         w.localFile("rec-1", "transcript.md");
         w.localFile("rec-1", ".manifest.json", 2);
       },
       {}},
      {"audio the manifest no longer names goes from the storage after the new manifest",
       [](World& w) {
         // The audio moves to another name. The file rule alone would download the missing
         // audio.ogg again, but since the manifest no longer names it, its object is deleted, and
         // that comes last so the stored manifest never points at a removed file.
         w.local["rec-1"].manifest.audio = AudioEntry{"audio.opus", 3, std::nullopt, hashOf("audio.opus")};
         w.files["rec-1"].measured.erase("audio.ogg");
         w.localFile("rec-1", "audio.opus");
         w.localFile("rec-1", ".manifest.json", 2);
       },
       {"push audio rec-1: audio.opus upload new, .manifest.json upload replacing etag-.manifest.json-1, "
        "audio.ogg delete object"}},
      {"a raw transcript the manifest binds that is still to be compared keeps the manifest back",
       [](World& w) {
         // The raw transcript has an object and a local version but no record, and both are 3
         // long, so it needs a compare in the pull. Uploading the manifest now would bind
         // sha-.transcript.json-2 to an object whose content is still undecided.
         w.transcribedHere("rec-1");
         w.remote("rec-1", ".transcript.json");
       },
       {"pull derived rec-1: .transcript.json compare"}},
      {"... and so does one in conflict, with the deletions that follow the manifest",
       [](World& w) {
         // The record is version 1, the local file 2 and the object 3, hence a conflict. The
         // deletion of summary.md would be pushed on its own otherwise, but it may not overtake
         // the manifest that waits.
         w.transcribedHere("rec-1");
         w.record("rec-1", ".transcript.json");
         w.remote("rec-1", ".transcript.json", 3);
         w.record("rec-1", "summary.md");
         w.remote("rec-1", "summary.md");
       },
       {"pull derived rec-1: .transcript.json conflict"}},
      {"an object goes after the manifest that drops it, also when the manifest travels with the audio",
       [](World& w) {
         // As a derived file, summary.md would belong to a derived step, which runs before the
         // audio step. Its deletion joins the audio step instead, because the manifest is there
         // and has to land first.
         w.audioChangedHere("rec-1");
         w.localFile("rec-1", ".manifest.json", 2);
         w.record("rec-1", "summary.md");
         w.remote("rec-1", "summary.md");
       },
       {"push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1, .manifest.json upload replacing "
        "etag-.manifest.json-1, summary.md delete object"}},
      {"a local file goes after the manifest that drops it, also when the manifest travels with the audio",
       [](World& w) {
         // The transcript has a record and a local file but no object, so it was deleted
         // elsewhere. Its local deletion moves into the audio step behind the manifest; a pull
         // stopped earlier then leaves an extra file and not a manifest naming a missing one.
         w.local["rec-1"].manifest = withTranscript(w.local["rec-1"].manifest);
         w.localFile("rec-1", "transcript.md");
         w.record("rec-1", "transcript.md");
         w.remote("rec-1", "audio.ogg", 2);
         w.remote("rec-1", ".manifest.json", 2);
       },
       {"pull audio rec-1: audio.ogg download, .manifest.json download, transcript.md delete local"}},
      {"a record whose file is gone on both sides is forgotten",
       [](World& w) { w.record("rec-1", "old.md"); },
       {"pull derived rec-1: old.md forget"}},
      {"an object under a name nobody knows is downloaded",
       [](World& w) { w.remote("rec-1", "extra.md"); },
       {"pull derived rec-1: extra.md download"}},
      {"a local file the manifest does not list counts as absent",
       [](World& w) {
         // Two unlisted files: notes.md has neither record nor object, so nothing is planned for
         // it, while stray.md has a record, which is forgotten. Neither local file is deleted,
         // although a listed one with a record and no object would be.
         w.localFile("rec-1", "notes.md");
         w.record("rec-1", "stray.md");
         w.localFile("rec-1", "stray.md");
       },
       {"pull derived rec-1: stray.md forget"}},
      {"a new video is not uploaded when videos stay here",
       [](World& w) {
         // The manifest names the video and the file is measured, so upload new would follow if
         // the flag were true.
         w.uploadVideos = false;
         w.local["rec-1"].manifest.video = VideoEntry{"video.mov", 3, 1};
         w.localFile("rec-1", "video.mov");
       },
       {}},
      {"a video changed in the storage is still downloaded when videos stay here",
       [](World& w) {
         // The flag holds back uploads of videos and not downloads: the record is version 1 and
         // the object version 2, so the stored change is fetched.
         w.uploadVideos = false;
         w.local["rec-1"].manifest.video = VideoEntry{"video.mov", 3, 1};
         w.localFile("rec-1", "video.mov");
         w.record("rec-1", "video.mov");
         w.remote("rec-1", "video.mov", 2);
       },
       {"pull video rec-1: video.mov download"}},
      {"a transcript unchanged here whose object vanished is deleted here while the recording is in the "
       "storage",
       [](World& w) {
         // The manifest object is still in the listing, so the recording counts as present in the
         // storage and the missing transcript as deleted there.
         w.local["rec-1"].manifest = withTranscript(w.local["rec-1"].manifest);
         w.localFile("rec-1", "transcript.md");
         w.record("rec-1", "transcript.md");
       },
       {"pull derived rec-1: transcript.md delete local"}},
      {"... and uploaded again when the recording's manifest is gone from the storage",
       [](World& w) {
         w.local["rec-1"].manifest = withTranscript(w.local["rec-1"].manifest);
         w.localFile("rec-1", "transcript.md");
         w.record("rec-1", "transcript.md");
         // With its manifest gone, the recording no longer counts as present in the storage, so
         // transcript.md and the manifest are uploaded as new objects. The audio needs no action,
         // as its object still matches its record.
         w.listing.recordings["rec-1"].erase(".manifest.json");
       },
       {"push derived rec-1: transcript.md upload new, .manifest.json upload new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // The change is applied after this, since it edits entries that inStep creates. A new world
    // for each case keeps one change from reaching the next.
    world.inStep(manifestOf("rec-1"));
    c.change(world);
    EXPECT_EQ(describe(world.plan()), c.expected);
  }
}

// A file that is there but cannot be read, or that the manifest does not
// list, is unknown: never taken for deleted, never replaced.
// The audio of a recording made or imported here that no pass is writing
// is the user's: its recording waits for a manifest that binds it. The
// version its record says came from the storage is a pull cut short.
TEST(BucketPlannerTest, AudioTheUserPutInPlaceOfARecordingsOwn) {
  for (const auto origin : {Manifest::localOrigin, Manifest::importOrigin}) {
    SCOPED_TRACE(origin);
    World edited;
    auto manifest = manifestOf("rec-1");
    // The origin decides who owns audio that does not match its manifest: for these two it may be
    // the user's edit and is not overwritten by a download.
    manifest.origin = std::string(origin);
    edited.inStep(manifest);
    edited.localFile("rec-1", "audio.ogg", 2);
    // The stored manifest changed as well, but the plan stays empty: fetching it or the audio
    // could replace the user's version. The ID goes into editedAudioIDs so the waiting recording
    // is still reported.
    edited.remote("rec-1", ".manifest.json", 2);
    EXPECT_EQ(describe(edited.plan()), std::vector<std::string>{});
    EXPECT_EQ(edited.plan().editedAudioIDs, std::vector<std::string>{"rec-1"});

    World pulling = edited;
    // Records version 2 directly, since the record helper writes version 1. The local audio now
    // equals what the record says came from the storage, so it is no user edit, and the pull
    // resumes with the audio and then the manifest.
    pulling.state.record("rec-1", "audio.ogg",
                         test::fileRecord(etagOf("audio.ogg", 2), hashOf("audio.ogg", 2)));
    pulling.remote("rec-1", "audio.ogg", 2);
    EXPECT_EQ(describe(pulling.plan()),
              std::vector<std::string>{"pull audio rec-1: audio.ogg download, .manifest.json download"});
    EXPECT_TRUE(pulling.plan().editedAudioIDs.empty());
  }
}

TEST(BucketPlannerTest, UnknownLocalFilesAreLeftAlone) {
  struct Case {
    std::string name;
    std::function<void(World&)> change;
  };
  const Case cases[] = {
      {"unreadable transcript with a record and an unchanged object",
       [](World& w) {
         // inStep measured the file, so it has to be erased before it is marked unknown. Erased
         // alone it would read as deleted here, and its object would be deleted too.
         w.files["rec-1"].measured.erase("transcript.md");
         w.files["rec-1"].unknown.insert("transcript.md");
       }},
      {"unreadable audio with a record and an unchanged object",
       [](World& w) {
         // Absent audio would be downloaded over the file that is there but could not be read; the
         // unknown mark prevents that.
         w.files["rec-1"].measured.erase("audio.ogg");
         w.files["rec-1"].unknown.insert("audio.ogg");
       }},
      {"unlisted file with an object under its name",
       [](World& w) {
         // Without the mark, an object with neither a local file nor a record is downloaded, which
         // would replace the unlisted local file.
         w.remote("rec-1", "notes.md");
         w.files["rec-1"].unknown.insert("notes.md");
       }},
      {"unlisted file with a record and an unchanged object",
       [](World& w) {
         // With a record and an unchanged object, an absent derived file means delete object, so
         // here the mark protects the stored copy.
         w.remote("rec-1", "notes.md");
         w.record("rec-1", "notes.md");
         w.files["rec-1"].unknown.insert("notes.md");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.inStep(withTranscript(manifestOf("rec-1")));
    c.change(world);
    EXPECT_EQ(describe(world.plan()), std::vector<std::string>{});
  }
}

// When a phase has steps in two tiers, the manifest goes into the later one, because it names
// files from both. Sent with the derived step it would reach the storage before its audio.
TEST(BucketPlannerTest, TheManifestTravelsLastInItsPhase) {
  World world;
  world.inStep(withTranscript(manifestOf("rec-1")));
  world.audioChangedHere("rec-1");
  for (const char* name : {"transcript.md", ".manifest.json"}) world.localFile("rec-1", name, 2);
  EXPECT_EQ(describe(world.plan()),
            (std::vector<std::string>{
                "push derived rec-1: transcript.md upload replacing etag-transcript.md-1",
                "push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1, "
                ".manifest.json upload replacing etag-.manifest.json-1",
            }));

  // With no other transfer to wait for, the manifest forms a step in the derived tier, although
  // its own kind is manifest.
  World onlyManifest;
  onlyManifest.inStep(manifestOf("rec-1"));
  onlyManifest.remote("rec-1", ".manifest.json", 2);
  EXPECT_EQ(describe(onlyManifest.plan()),
            std::vector<std::string>{"pull derived rec-1: .manifest.json download"});
}

TEST(BucketPlannerTest, UnfinishedAndUnsafeRecordings) {
  World world;
  auto recording = manifestOf("rec-1");
  recording.origin = std::string(Manifest::localOrigin);
  // Local origin without an audio entry makes this an unfinished recording. The tombstone and the
  // pending deletion set below would otherwise trash it or cancel the tombstone; here it is left
  // alone completely.
  recording.audio.reset();
  world.addLocal(recording);
  world.localFile("rec-1", ".manifest.json");
  world.listing.tombstones.insert("rec-1");
  world.state.pendingTombstones["rec-1"] = at("2025-01-01T00:00:00Z");
  // The space makes the ID unsafe, so it is reported and gets no action. The ID with a dot below
  // exists in the records alone: it is neither forgotten nor reported.
  world.addLocal(manifestOf("bad id"));
  world.localFile("bad id", "audio.ogg");
  world.state.record("bad.id", "audio.ogg", test::fileRecord("e", "s"));

  auto plan = world.plan();
  EXPECT_TRUE(plan.actions.empty());
  EXPECT_EQ(plan.unsafeIDs, std::vector<std::string>{"bad id"});
  EXPECT_EQ(plan.counts(), (std::map<std::string, std::int64_t>{{"unsafe_ids", 1}}));
  EXPECT_TRUE(world.local["rec-1"].manifest.isUnfinishedRecording());
  EXPECT_FALSE(world.local["bad id"].manifest.isUnfinishedRecording());
}

TEST(BucketPlannerTest, DeletionsMadeHere) {
  World gone;
  // The deletion is pending and the recording is not here, so its tombstone is written. Its
  // objects are still listed, yet the same plan contains no deletion of them and no file step.
  gone.state.pendingTombstones["rec-1"] = at("2025-01-01T00:00:00Z");
  gone.record("rec-1", "audio.ogg");
  gone.remote("rec-1", "audio.ogg");
  gone.remote("rec-1", ".manifest.json");
  EXPECT_EQ(describe(gone.plan()), std::vector<std::string>{"write tombstone rec-1"});

  World back;
  back.inStep(manifestOf("rec-1"));
  // The recording is present again despite the pending deletion, so the deletion is cancelled
  // first and its changed audio is then pushed in the same plan.
  back.state.pendingTombstones["rec-1"] = at("2025-01-01T00:00:00Z");
  back.audioChangedHere("rec-1");
  EXPECT_EQ(describe(back.plan()), (std::vector<std::string>{
                                       "cancel tombstone rec-1",
                                       "push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1",
                                   }));
}

TEST(BucketPlannerTest, DeletionsMadeElsewhere) {
  World remains;
  // A tombstone with objects left behind leads to their deletion, listed by name order as a.md,
  // b.md. For rec-2 just a record remains and nothing is planned, not even a forget.
  remains.listing.tombstones = {"rec-1", "rec-2"};
  remains.remote("rec-1", "b.md");
  remains.remote("rec-1", "a.md");
  remains.record("rec-2", "audio.ogg");
  EXPECT_EQ(describe(remains.plan()), std::vector<std::string>{"delete objects rec-1: a.md, b.md"});

  World here;
  here.inStep(manifestOf("rec-1"));
  here.listing.tombstones.insert("rec-1");
  EXPECT_EQ(describe(here.plan()), std::vector<std::string>{"trash rec-1"});

  World ownTombstone;
  ownTombstone.inStep(manifestOf("rec-1"));
  ownTombstone.listing.tombstones.insert("rec-1");
  // This computer wrote the tombstone and the recording is here, which means it was put back. The
  // tombstone is withdrawn instead of obeyed, and that comes before the push of the audio.
  ownTombstone.state.tombstonesWritten.insert("rec-1");
  ownTombstone.audioChangedHere("rec-1");
  EXPECT_EQ(describe(ownTombstone.plan()),
            (std::vector<std::string>{
                "withdraw tombstone rec-1",
                "push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1",
            }));

  // Another computer wrote its own deletion over this one's tombstone: the
  // put-back never saw it and goes to the Trash.
  auto writtenOver = ownTombstone;
  // The ETag noted when writing differs from the one listed, so the tombstone is no longer the one
  // written here and the deletion stands. With equal ETags, as set further down, the withdrawal
  // applies again.
  writtenOver.state.tombstoneETags["rec-1"] = "etag-own";
  writtenOver.listing.tombstoneETags["rec-1"] = "etag-other";
  EXPECT_EQ(describe(writtenOver.plan()), std::vector<std::string>{"trash rec-1"});
  writtenOver.listing.tombstoneETags["rec-1"] = "etag-own";
  EXPECT_EQ(describe(writtenOver.plan()).front(), "withdraw tombstone rec-1");

  // Its tombstone already gone (the answer to the withdrawal was lost): the
  // record of it goes too. Without the recording here it stays.
  auto withdrawnBefore = ownTombstone;
  withdrawnBefore.listing.tombstones.clear();
  EXPECT_EQ(describe(withdrawnBefore.plan()),
            (std::vector<std::string>{
                "forget withdrawn tombstone rec-1",
                "push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1",
            }));
  World deletedHere;
  deletedHere.state.tombstonesWritten.insert("rec-1");
  // With neither the recording nor a listed tombstone, nothing shows a put-back, so the note of
  // the written tombstone is kept and no action is planned.
  EXPECT_TRUE(describe(deletedHere.plan()).empty());
}

// A recording this computer moved to the Trash for another computer's
// tombstone and that the user put back is not trashed again: its tombstone
// is withdrawn and it travels again. The same recording downloaded anew (a
// manifest that entered the archive since), or one whose move was recorded
// but never seen done, is no put-back: the deletion stands. Of a move an
// older version recorded without the manifest's time, the manifest tells a
// put-back by entering the archive before the tombstone was stored.
TEST(BucketPlannerTest, ARecordingPutBackFromTheTrashWithdrawsTheTombstone) {
  World world;
  auto trashed = manifestOf("rec-1");
  trashed.firstSyncedAt = at("2025-01-02T11:00:00Z");
  world.localFile("rec-1", "audio.ogg");
  world.localFile("rec-1", ".manifest.json");
  world.listing.tombstones.insert("rec-1");
  world.state.record("rec-1", "audio.ogg", test::fileRecord("e", "s"));
  // Notes the time the trashed manifest entered the archive, 11:00 on 2 January. A recording found
  // later is a put-back only if its manifest has this same time.
  world.state.markMovingToTrash("rec-1", trashed.firstSyncedAt, std::nullopt);
  // Copied between the two marks, so the move is recorded as begun but not as done. The recording
  // is then trashed although its manifest time matches.
  auto neverMoved = world;
  neverMoved.addLocal(trashed);
  EXPECT_EQ(describe(neverMoved.plan()), std::vector<std::string>{"trash rec-1"});
  world.state.markMovedToTrash("rec-1");

  auto downloaded = trashed;
  // First synced at 09:00 on 3 January and not at the noted time, so this copy entered the archive
  // after the move and the tombstone applies to it.
  downloaded.firstSyncedAt = at("2025-01-03T09:00:00Z");
  world.addLocal(downloaded);
  EXPECT_EQ(describe(world.plan()), std::vector<std::string>{"trash rec-1"});
  auto olderVersion = world;
  // Stands for a state that lacks the manifest time. The time the tombstone was stored has to
  // decide then, and without that as well the recording is trashed.
  olderVersion.state.trashedFirstSynced.clear();
  EXPECT_EQ(describe(olderVersion.plan()), std::vector<std::string>{"trash rec-1"});
  // The tombstone dates from 12:00 on 2 January. The downloaded manifest entered a day later and
  // is trashed; the earlier one from 11:00 was there before the tombstone and counts as put back.
  olderVersion.listing.tombstoneTimes["rec-1"] = at("2025-01-02T12:00:00Z");
  EXPECT_EQ(describe(olderVersion.plan()), std::vector<std::string>{"trash rec-1"});
  olderVersion.addLocal(trashed);
  EXPECT_EQ(describe(olderVersion.plan()).front(), "withdraw tombstone rec-1");
  olderVersion.listing.tombstoneTimes.clear();
  EXPECT_EQ(describe(olderVersion.plan()), std::vector<std::string>{"trash rec-1"});

  // The manifest time equals the noted one again, so the tombstone is withdrawn. The listing holds
  // no objects, so both files are uploaded as new.
  world.addLocal(trashed);
  EXPECT_EQ(describe(world.plan()), (std::vector<std::string>{
                                        "withdraw tombstone rec-1",
                                        "push audio rec-1: audio.ogg upload new, .manifest.json upload new",
                                    }));
  auto withdrawnBefore = world;
  withdrawnBefore.listing.tombstones.clear();
  EXPECT_EQ(describe(withdrawnBefore.plan()),
            (std::vector<std::string>{
                "forget withdrawn tombstone rec-1",
                "push audio rec-1: audio.ogg upload new, .manifest.json upload new",
            }));

  // Synced again since (it came back with records): a new tombstone trashes it.
  world.record("rec-1", "audio.ogg");
  world.record("rec-1", ".manifest.json");
  EXPECT_EQ(describe(world.plan()), std::vector<std::string>{"trash rec-1"});
}

// Remembered as deleted under a tombstone this computer moved the recording
// to the Trash for (a move recorded, done or not), or wrote: once the
// tombstone is withdrawn and the storage holds the recording again, it comes
// back. A deletion never published from here stays, whatever file records
// are left of the recording.
TEST(BucketPlannerTest, ARecordingWhoseDeletionWasWithdrawnElsewhereIsTakenBack) {
  World world;
  for (const char* name : {".manifest.json", "audio.ogg"}) world.remote("rec-1", name);
  // Being remembered as deleted would normally stop the download. The recorded move to the Trash
  // shows the deletion followed a tombstone, and that tombstone is no longer listed, so the
  // recording is taken back before it is pulled as new.
  world.deleted = {"rec-1"};
  world.state.markMovingToTrash("rec-1", at("2025-01-02T11:00:00Z"), std::nullopt);
  world.state.markMovedToTrash("rec-1");
  EXPECT_EQ(describe(world.plan()), (std::vector<std::string>{
                                        "take back rec-1",
                                        "pull audio rec-1 [new]: audio.ogg download, .manifest.json download",
                                    }));

  auto stillDeleted = world;
  // While the tombstone is listed the deletion holds, and the objects in the storage are deleted
  // instead of pulled.
  stillDeleted.listing.tombstones.insert("rec-1");
  EXPECT_EQ(describe(stillDeleted.plan()),
            std::vector<std::string>{"delete objects rec-1: .manifest.json, audio.ogg"});
  auto deletedByTheUser = world;
  deletedByTheUser.state.trashedForTombstones.clear();
  // Having written the tombstone is enough on its own; the memory of a move to the Trash was
  // cleared just before.
  deletedByTheUser.state.tombstonesWritten.insert("rec-1");
  EXPECT_EQ(describe(deletedByTheUser.plan()).front(), "take back rec-1");
  auto moveCutShort = world;
  moveCutShort.record("rec-1", "audio.ogg");
  moveCutShort.state.movingToTrash.insert("rec-1");
  EXPECT_EQ(describe(moveCutShort.plan()).front(), "take back rec-1");
  auto neverPublished = world;
  // With neither a move nor a written tombstone, nothing ties the deletion to one that could have
  // been withdrawn, so the stored recording stays undownloaded.
  neverPublished.state.trashedForTombstones.clear();
  EXPECT_TRUE(describe(neverPublished.plan()).empty());
  auto deletedWhileTheCopyWasOff = neverPublished;
  deletedWhileTheCopyWasOff.record("rec-1", "audio.ogg");
  // Asks just for the absence of take back and leaves open what else is planned for the remaining
  // record.
  EXPECT_TRUE(std::ranges::none_of(describe(deletedWhileTheCopyWasOff.plan()),
                                   [](const std::string& action) { return action == "take back rec-1"; }));
  auto objectsGone = world;
  // The storage no longer holds the recording, so there is nothing to bring back and the memory of
  // the deletion stays.
  objectsGone.listing.recordings.clear();
  EXPECT_TRUE(describe(objectsGone.plan()).empty());
}

// Tombstones that would trash many recordings at once are held back. The rows fit a limit of more
// than 5 candidates that are also more than a quarter of the local recordings: 6 of 24 is exactly
// a quarter and passes, 6 of 23 is about 26 percent and is held, and 5 of 5 passes as too few.
TEST(BucketPlannerTest, MassDeletionGuard) {
  struct Case {
    int candidates;
    int localRecordings;
    bool heldBack;
  };
  const Case cases[] = {{6, 23, true}, {6, 24, false}, {5, 5, false},
                        {7, 7, true},  {6, 6, true},   {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} of {}", c.candidates, c.localRecordings));
    World world;
    for (int i = 0; i < c.localRecordings; ++i) {
      const auto id = fmt::format("rec-{:02}", i);
      world.inStep(manifestOf(id));
      // The first IDs get the tombstones, so rec-00 is a candidate whenever there is one and can
      // take the audio change below.
      if (i < c.candidates) world.listing.tombstones.insert(id);
    }
    // A held-back candidate gets no file steps either.
    if (c.candidates > 0) world.localFile("rec-00", "audio.ogg", 2);
    auto plan = world.plan();
    // The guard holds back the whole batch and not just the excess, so the number is either all
    // candidates or zero.
    EXPECT_EQ(plan.tombstonesHeldBack, c.heldBack ? c.candidates : 0);
    // Held back, the plan is empty even though the audio of rec-00 changed. Otherwise there is one
    // trash action per candidate and nothing for the remaining recordings, which are in step.
    EXPECT_EQ(plan.actions.size(), c.heldBack ? 0u : static_cast<std::size_t>(c.candidates));
    for (const auto& action : plan.actions) EXPECT_TRUE(action.as<BucketAction::Trash>());
    auto counts = plan.counts();
    EXPECT_EQ(counts.contains("tombstones_held_back"), c.heldBack);
    // The extra condition covers the row with 0 of 0, where nothing is held back but nothing is
    // trashed either, so neither key appears.
    EXPECT_EQ(counts.contains("trashed"), !c.heldBack && c.candidates > 0);
  }
}

TEST(BucketPlannerTest, RecordingsOnlyInTheStorage) {
  World world;
  for (const char* name : {".manifest.json", "summary.md", "audio.ogg"}) world.remote("rec-1", name);
  world.remote("rec-2", "summary.md");
  world.remote("rec-2", ".manifest.json");
  world.remote("rec-3", "audio.ogg"); // no manifest: left alone
  // A new recording arrives in one step whose tier is that of its heaviest file: rec-1 has audio
  // and comes after rec-2 despite its smaller ID. Derived files precede the audio and the manifest
  // closes the step, so a partial download has no manifest yet.
  EXPECT_EQ(describe(world.plan()),
            (std::vector<std::string>{
                "pull derived rec-2 [new]: summary.md download, .manifest.json download",
                "pull audio rec-1 [new]: summary.md download, audio.ogg download, .manifest.json download",
            }));

  // Nothing links these deletions to a tombstone moved for or written here, so the recordings are
  // neither downloaded nor taken back.
  world.deleted = {"rec-1", "rec-2"};
  EXPECT_TRUE(world.plan().actions.empty());
}

TEST(BucketPlannerTest, RecordsOfARecordingGoneEverywhereAreForgotten) {
  World world;
  // Records alone remain, with no file on either side. Forgetting moves no data, so the audio
  // record shares one derived step with the others and does not form an audio step.
  for (const char* name : {"summary.md", "audio.ogg", ".manifest.json"}) world.record("rec-1", name);
  EXPECT_EQ(describe(world.plan()),
            std::vector<std::string>{
                "pull derived rec-1: summary.md forget, audio.ogg forget, .manifest.json forget"});
}

TEST(BucketPlannerTest, StepsOrderByTierThenStartThenID) {
  World world;
  // A2 and a1 share their start time, so the ID decides. Capitals sort before small letters, which
  // puts A2 first, whereas an order that ignores case would put a1 first.
  for (auto [id, start] : {std::pair{"A", "2025-01-02T10:00:00Z"},
                           {"B", "2025-01-02T09:00:00Z"},
                           {"a1", "2025-01-02T11:00:00Z"},
                           {"A2", "2025-01-02T11:00:00Z"}}) {
    world.inStep(withTranscript(manifestOf(id, start)));
    // Two changed objects of different tiers give each of these recordings a derived and an audio
    // step. The expected list then shows that the tier outranks the start time: the derived step
    // of a1 at 11:00 precedes the audio step of B at 09:00.
    world.remote(id, "transcript.md", 2);
    world.remote(id, "audio.ogg", 2);
  }
  // Only in the storage, without a manifest time: the zero time, first.
  world.record("Z", "old.md");
  EXPECT_EQ(describe(world.plan()), (std::vector<std::string>{
                                        "pull derived Z: old.md forget",
                                        "pull derived B: transcript.md download",
                                        "pull derived A: transcript.md download",
                                        "pull derived A2: transcript.md download",
                                        "pull derived a1: transcript.md download",
                                        "pull audio B: audio.ogg download",
                                        "pull audio A: audio.ogg download",
                                        "pull audio A2: audio.ogg download",
                                        "pull audio a1: audio.ogg download",
                                    }));
}

TEST(BucketPlannerTest, ActionsOrderByKindOfAction) {
  World world;
  // The start times run against the IDs, and the recording whose push comes last is added first,
  // so the expected order can come from neither insertion nor ID.
  world.inStep(manifestOf("rec-1", "2025-01-02T09:00:00Z"));
  world.audioChangedHere("rec-1");
  world.inStep(manifestOf("rec-2", "2025-01-02T08:00:00Z"));
  world.listing.tombstones.insert("rec-2");
  world.inStep(manifestOf("rec-3", "2025-01-02T07:00:00Z"));
  world.state.pendingTombstones["rec-3"] = at("2025-01-01T00:00:00Z");
  // Gives rec-3 a file to pull in the same plan that cancels its deletion, which places pulls
  // between the cancelled and the written tombstones.
  world.remote("rec-3", "audio.ogg", 2);
  world.state.pendingTombstones["rec-4"] = at("2025-01-01T00:00:00Z");
  world.listing.tombstones.insert("rec-5");
  world.remote("rec-5", "audio.ogg");

  auto plan = world.plan();
  EXPECT_EQ(describe(plan), (std::vector<std::string>{
                                "trash rec-2",
                                "cancel tombstone rec-3",
                                "pull audio rec-3: audio.ogg download",
                                "write tombstone rec-4",
                                "delete objects rec-5: audio.ogg",
                                "push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1",
                            }));
  std::vector<std::string> push;
  // Filtering by phase keeps the order of the plan. Writing a tombstone and deleting objects
  // belong to the push, while the trash and cancel actions are not in it.
  for (const auto& action : plan.actionsOf(BucketPhase::push)) push.push_back(describe(action));
  EXPECT_EQ(push,
            (std::vector<std::string>{"write tombstone rec-4", "delete objects rec-5: audio.ogg",
                                      "push audio rec-1: audio.ogg upload replacing etag-audio.ogg-1"}));
  // Cancelling a pending tombstone counts as deletions_withdrawn. Deleting the objects of rec-5
  // counts once for the recording, separately from single files deleted within a step.
  EXPECT_EQ(plan.counts(), (std::map<std::string, std::int64_t>{{"deletions_withdrawn", 1},
                                                                {"downloads", 1},
                                                                {"recordings_deleted_in_storage", 1},
                                                                {"tombstones_written", 1},
                                                                {"trashed", 1},
                                                                {"uploads", 1}}));
}

TEST(BucketPlannerTest, CountsOfEveryKind) {
  // Built by hand, because these kinds need not occur together in a real plan. The last member
  // marks the step as a new recording and the push step below is not one, so new_recordings is 1.
  BucketStep step{"rec-1", BucketPhase::pull, Kind::audio, {}, true};
  // Counting goes by transfer and not by name: the six share the name f, and the two downloads
  // still count as 2.
  for (auto action :
       {BucketFileAction::download(), BucketFileAction::download(), BucketFileAction::conflict(),
        BucketFileAction::compare(), BucketFileAction::deleteLocal(), BucketFileAction::forget()})
    step.transfers.push_back({"f", Kind::derived, action});
  BucketStep push{"rec-1", BucketPhase::push, Kind::derived, {}, false};
  push.transfers.push_back({"f", Kind::derived, BucketFileAction::deleteObject()});
  push.transfers.push_back({"g", Kind::derived, BucketFileAction::upload(S3WriteCondition::replacing("e"))});
  // After the actions come 3 tombstones held back and one unsafe ID. Both appear in the counts
  // although no action stands for them.
  BucketPlan plan{{BucketAction::Files{step}, BucketAction::Files{push},
                   BucketAction::WithdrawTombstone{"rec-2"}, BucketAction::Trash{"rec-3"},
                   BucketAction::Trash{"rec-4"}},
                  3,
                  {"x y"}};
  EXPECT_EQ(plan.counts(), (std::map<std::string, std::int64_t>{{"comparisons", 1},
                                                                {"conflicts", 1},
                                                                {"deletions_here", 1},
                                                                {"deletions_in_storage", 1},
                                                                {"downloads", 2},
                                                                {"forgotten", 1},
                                                                {"new_recordings", 1},
                                                                {"tombstones_held_back", 3},
                                                                {"tombstones_withdrawn", 1},
                                                                {"trashed", 2},
                                                                {"unsafe_ids", 1},
                                                                {"uploads", 1}}));
}

} // namespace
} // namespace velmora
