#pragma once

#include "core/archive/Archive.h"
#include "core/bucket/BucketExecutor.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketLedger.h"
#include "core/foundation/Digest.h"
#include "core/settings/BucketPlace.h"
#include "core/settings/StateStore.h"

#include "../s3/S3TestSupport.h"
#include "BucketTestSupport.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::test {

inline const BucketPlace machinePlace("https://s3.example.com", "notes", "velmora/");

// One computer: an archive, an application-support folder and an executor
// over the shared bucket folder. What it moves to the Trash is kept here.
struct Machine {
  Machine(const S3Server& server, const std::string& prefix,
          S3Client::Multipart multipart = S3Client::Multipart::standard)
      : ledger(std::make_shared<BucketLedger>(BucketState::empty(machinePlace), store())),
        executor{server.client(WallClock::system(), multipart),
                 Archive(archiveRoot.path(), "UTC"),
                 BucketLayout(prefix),
                 Trash([this](const std::filesystem::path& item) {
                   std::lock_guard lock(mutex);
                   trashedItems.push_back(item.filename());
                   if (std::filesystem::is_regular_file(item)) trashed.push_back(readFile(item));
                   std::filesystem::remove_all(item);
                 }),
                 support / "storage.tmp",
                 ledger} {}

  BucketStateStore store() const { return BucketStateStore(support / "storage-state.json"); }
  // The storage state as written to disk.
  BucketState stored() const { return store().load(machinePlace); }
  // As after a restart of the program: the ledger holds what is on disk.
  void restart() {
    ledger = std::make_shared<BucketLedger>(stored(), store());
    executor.ledger = ledger;
  }

  LocalRecording recording(const std::string& id) const { return executor.archive.scan().recordings.at(id); }

  TempDir archiveRoot;
  TempDir supportRoot;
  std::filesystem::path support = supportRoot / "app";
  std::shared_ptr<BucketLedger> ledger;
  BucketExecutor executor;
  std::mutex mutex;
  // The names of the items moved to the Trash, and the content of the files among them.
  std::vector<std::filesystem::path> trashedItems;
  std::vector<std::string> trashed;
};

// Two computers sharing one bucket folder of a real S3 server.
class TwoMachinesTest : public S3ServerTest {
protected:
  void start(std::optional<S3Server> server, std::string_view absence,
             S3Client::Multipart multipart = S3Client::Multipart::standard) {
    useServer(std::move(server), absence);
    if (!server_) return;
    here = std::make_unique<Machine>(*server_, prefix_, multipart);
    there = std::make_unique<Machine>(*server_, prefix_, multipart);
  }

  // A recording of the machine with audio, transcript and manifest; the
  // audio holds `audio`, else a short text of its own.
  LocalRecording record(Machine& machine, const std::string& id, const std::string& audio = "") {
    auto manifest = withTranscript(audioManifest(id, at("2025-03-01T10:00:00Z")));
    machine.executor.archive.createFolder(id, manifest.startAt, [&](const std::filesystem::path& folder) {
      writeFile(folder / "audio.ogg", audio.empty() ? "OggS audio of " + id : audio);
      manifest.audio->bytes = readFile(folder / "audio.ogg").size();
      manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
      writeFile(folder / "transcript.md", "# words\n");
      Archive::writeManifest(manifest, folder);
    });
    return machine.recording(id);
  }

  static BucketTransfer transfer(std::string name, BucketFileAction action) {
    const auto kind = BucketFiles::kind(name, nullptr);
    return {std::move(name), kind, std::move(action)};
  }

  static BucketStep step(const std::string& id, BucketPhase phase, std::vector<BucketTransfer> transfers,
                         bool isNew = false) {
    return {id, phase, BucketFiles::Kind::manifest, std::move(transfers), isNew};
  }

  // What the listing shows of one recording.
  BucketExecutor::Files listed(const std::string& id) const {
    BucketExecutor::Files files;
    const auto folder = prefix_ + "recordings/" + id + "/";
    for (const auto& entry : here->executor.client.listAll(folder))
      files[entry.key.substr(folder.size())] = RemoteFile{entry.etag, entry.size};
    return files;
  }

  BucketStepOutcome pushNew(Machine& machine, const LocalRecording& recording) {
    const auto up = BucketFileAction::upload(S3WriteCondition::newObject());
    return machine.executor.run(
        step(recording.manifest.id, BucketPhase::push,
             {transfer("transcript.md", up), transfer("audio.ogg", up), transfer(".manifest.json", up)}),
        recording, {}, false, {});
  }

  BucketStepOutcome pullNew(Machine& machine, const std::string& id) {
    const auto files = listed(id);
    std::vector<BucketTransfer> transfers;
    for (const auto& name : {"transcript.md", "audio.ogg", ".manifest.json"})
      if (files.contains(name)) transfers.push_back(transfer(name, BucketFileAction::download()));
    return machine.executor.run(step(id, BucketPhase::pull, transfers, true), std::nullopt, files, false, {});
  }

  std::unique_ptr<Machine> here;
  std::unique_ptr<Machine> there;
};

} // namespace velmora::test
