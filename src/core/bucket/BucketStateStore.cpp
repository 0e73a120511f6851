#include "core/bucket/BucketStateStore.h"

#include "core/bucket/BucketStateError.h"
#include "core/bucket/BucketStateSalvage.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/RecordFields.h"
#include "core/settings/StateStore.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>

namespace velmora {

namespace {

// Short of descriptors, memory or time: the next sync may read it.
bool isTransient(int code) {
  return code == EMFILE || code == ENFILE || code == ENOMEM || code == ENOBUFS || code == EAGAIN ||
         code == EINTR;
}

// Called while the read's failure is handled: fails the load, keeping the file.
[[noreturn]] void failedToRead(const std::filesystem::path& file, const FileSystemError& error) {
  if (isTransient(error.code())) {
    Log::storage().error("storage state file {} cannot be read now: {}", priv(file.string()),
                         error.description());
    throw ContextError("cannot read the storage state now", std::current_exception());
  }
  const BucketStateError lasting(file, std::current_exception());
  Log::storage().error("{}", priv(lasting.description()));
  throw lasting;
}

// The journal's lines that follow a state file carry the hash of its bytes:
// the file stays as every version writes it, and lines that an interrupted
// write left after a newer file are never read into it.
std::string journalMark(std::string_view stateBytes) { return Digest::sha256Hex(stateBytes); }

// The state the bytes hold for the place; none when they cannot be decoded
// or hold another place's.
std::optional<BucketState> usableState(const std::string& bytes, const BucketPlace& place) {
  try {
    auto state = SerdeJSON::decode<BucketState>(bytes);
    if (state.place == place.fingerprint) return state;
  } catch (...) {
  }
  return std::nullopt;
}

// What the repair cost, for its log line.
std::string lostText(const BucketStateRepair& lost) {
  if (lost.unnamedRecordsLost) return "records of recordings it no longer names are lost";
  return fmt::format("records of {} recordings lost", lost.recordsLost.size());
}

// Whether the file's first bytes may begin a JSON object. One that cannot
// (the NUL bytes a crash may leave, another kind of file) is told for
// damaged without being read whole. `status` is what the open saw of it.
bool beginsAsAnObject(const std::filesystem::path& file, struct stat& status) {
  FileContentsReader reader(AT_FDCWD, file.c_str(), BucketStateStore::sizeLimit);
  status = reader.status();
  std::array<char, 4096> head{};
  const auto read = reader.readAt(head.data(), head.size(), 0);
  std::string_view text(head.data(), read);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto start = text.find_first_not_of(" \t\r\n");
  // Only white space so far: the rest tells.
  if (start == std::string_view::npos) return read == head.size();
  return text[start] == '{';
}

std::filesystem::path besideState(const std::filesystem::path& url, std::string_view extension) {
  return url.parent_path() / (url.stem().string() + std::string(extension));
}

} // namespace

BucketStateStore::BucketStateStore(std::filesystem::path url, WallClock clock)
    : url_(std::move(url)), journal_(besideState(url_, ".journal")),
      pendingTombstones_(besideState(url_, ".tombstones.json")), repair_(besideState(url_, ".repair.json")),
      clock_(std::move(clock)) {}

BucketState BucketStateStore::load(const BucketPlace& place) const { return read(place, false); }

BucketStateStore::Version BucketStateStore::version() const {
  // Taken before the stamps: a write from then on gives a file other ones.
  auto at = RacyClean::now(url_.parent_path());
  return {std::move(at), stamps()};
}

bool BucketStateStore::unwrittenSince(const Version& earlier) const {
  if (!earlier.at) return false;
  for (const auto& stamp : earlier.files)
    if (stamp && !earlier.at->trusts(*stamp)) return false;
  return stamps() == earlier.files;
}

decltype(BucketStateStore::Version::files) BucketStateStore::stamps() const {
  decltype(Version::files) stamps;
  const std::array paths{&url_, &journal_.path(), &pendingTombstones_};
  for (std::size_t index = 0; index < paths.size(); ++index) {
    struct stat status {};
    if (::stat(paths[index]->c_str(), &status) == 0) stamps[index] = FileStamp::of(status);
  }
  return stamps;
}

BucketStateStore::Loaded BucketStateStore::loadNotingStored(const BucketPlace& place) const {
  Loaded loaded;
  loaded.state = read(place, false, &loaded.asStored);
  return loaded;
}

BucketState BucketStateStore::peek(const BucketPlace& place) const {
  std::optional<struct stat> file;
  return peek(place, file);
}

BucketState BucketStateStore::peek(const BucketPlace& place, std::optional<struct stat>& file) const {
  file.reset();
  struct stat status {};
  std::string bytes;
  try {
    if (!beginsAsAnObject(url_, status)) {
      file = status;
      return BucketState::empty(place);
    }
    bytes = readFileContents(url_, sizeLimit, status);
  } catch (...) {
    return BucketState::empty(place);
  }
  auto state = usableState(bytes, place);
  if (!state) {
    file = status;
    return BucketState::empty(place);
  }
  try {
    // Its bad lines stay for the next load to deal with.
    journal_.fold(journalMark(bytes), *state);
  } catch (...) {
    // The file alone, read again at the next look.
    return *state;
  }
  file = status;
  return *state;
}

std::optional<BucketPlace> BucketStateStore::storedPlace() const {
  try {
    const auto bytes = readFileContentsIfPresent(url_, sizeLimit);
    if (!bytes) return std::nullopt;
    if (auto fingerprint = JsonReader::parse(*bytes).optional<std::string>("place"))
      return BucketPlace::ofFingerprint(std::move(*fingerprint));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // No place can be told.
  }
  return std::nullopt;
}

BucketState BucketStateStore::update(const BucketPlace& place,
                                     const std::function<void(BucketState&)>& change) const {
  auto state = read(place, true);
  change(state);
  save(state);
  return state;
}

std::string BucketStateStore::save(const BucketState& state) const {
  const auto mark = writeStateFile(state);
  try {
    journal_.remove();
  } catch (...) {
    // Its lines carry the earlier mark: no load reads them again.
    Log::storage().error("storage journal {} cannot be removed: {}", priv(journal_.path().string()),
                         describeError(std::current_exception()));
  }
  return mark;
}

std::string BucketStateStore::writeStateFile(const BucketState& state) const {
  savePendingTombstones(state);
  const auto text = SerdeJSON::encodePretty(state);
  Atomic::write(text, url_, Atomic::secretMode);
  return journalMark(text);
}

void BucketStateStore::journal(const std::string& mark, BucketJournal::Entry entry, const std::string& id,
                               const std::string& name,
                               const std::optional<BucketState::FileRecord>& record) const {
  journal_.append(mark, entry, id, name, record);
}

void BucketStateStore::removeLeftovers() const {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(url_.parent_path(), error)) {
    const auto name = entry.path().filename().string();
    if (!Atomic::isTemporaryNameOf(name, url_.filename().string()) &&
        !Atomic::isTemporaryNameOf(name, pendingTombstones_.filename().string()) &&
        !Atomic::isTemporaryNameOf(name, repair_.filename().string()))
      continue;
    std::error_code removal;
    std::filesystem::remove(entry.path(), removal);
    if (!removal)
      Log::storage().info("temporary storage state file {} of an interrupted write removed", pub(name));
  }
}

BucketState BucketStateStore::read(const BucketPlace& place, bool forWriting, bool* asStored) const {
  std::string bytes;
  bool damaged = false;
  try {
    struct stat status {};
    damaged = !beginsAsAnObject(url_, status);
    if (!damaged) bytes = readFileContents(url_, sizeLimit);
  } catch (const FileSystemError& error) {
    if (error.code() == ENOENT) {
      auto state = BucketState::empty(place);
      addRecordedTombstones(state, place);
      return state;
    }
    if (neverReads(error.code()))
      return startAgain(place, BucketStateSalvage::fromText({}, place), std::current_exception(), forWriting);
    failedToRead(url_, error);
  }
  if (damaged) {
    const auto failure = std::make_exception_ptr(
        DecodingError::dataCorrupted("the data is not valid JSON: it does not begin with an object", {}));
    return startAgain(place, BucketStateSalvage::fromText({}, place), failure, forWriting);
  }
  // Parsed once: what a damaged file still holds is taken from that parse,
  // or from its pieces when it does not parse.
  std::optional<JsonReader> document;
  try {
    document = JsonReader::parse(bytes);
  } catch (const std::bad_alloc&) {
    // Short of memory, not a broken file: keep it where it is.
    throw;
  } catch (...) {
    const auto failure = std::current_exception();
    return startAgain(place, BucketStateSalvage::fromText(bytes, place), failure, forWriting);
  }
  BucketState state;
  try {
    state = document->as<BucketState>();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    const auto failure = std::current_exception();
    return startAgain(place, BucketStateSalvage::fromDocument(*document, place), failure, forWriting);
  }
  document.reset();
  if (state.place != place.fingerprint) return BucketState::empty(place);
  if (asStored) {
    struct stat journal {};
    *asStored = ::lstat(journal_.path().c_str(), &journal) != 0 && errno == ENOENT;
    if (*asStored) return state;
  }
  std::size_t passedOver = 0;
  try {
    passedOver = journal_.fold(journalMark(bytes), state);
  } catch (const FileSystemError& error) {
    if (!neverReads(error.code())) failedToRead(journal_.path(), error);
    journal_.setAside(error.description(), clock_.now());
    return state;
  }
  if (passedOver > 0) keepGoodLines(state, passedOver);
  return state;
}

void BucketStateStore::keepGoodLines(const BucketState& folded, std::size_t passedOver) const {
  // Written whole before the journal goes aside: a pass that then ends
  // without writing the state (a failed listing, a stop, its time used up)
  // loses none of the lines that could be read.
  try {
    writeStateFile(folded);
  } catch (...) {
    Log::storage().error("storage state file {} cannot be written with its journal's lines: {}; the journal "
                         "stays for the next load",
                         priv(url_.string()), describeError(std::current_exception()));
    return;
  }
  journal_.setAside(fmt::format("{} lines cannot be decoded", passedOver), clock_.now());
}

BucketState BucketStateStore::startAgain(const BucketPlace& place, BucketStateSalvage::Salvaged salvaged,
                                         const std::exception_ptr& failure, bool forWriting) const {
  // Records of the lines journaled since the file was written are lost with it.
  const auto journaled = journal_.recordingIDs();
  salvaged.repair.recordsLost.insert(journaled.begin(), journaled.end());
  noteRepair(place, salvaged.repair);
  auto state = std::move(salvaged.state);
  const auto kept = state.pendingTombstones.size();
  addRecordedTombstones(state, place);
  const auto reason = describeError(failure);
  try {
    auto aside = StateStore::moveAside(url_, clock_.now());
    Log::storage().error("storage state file {} cannot be decoded ({}); moved it aside to {}; {} pending "
                         "tombstones kept, {} added from their own record; {}",
                         priv(url_.string()), reason, pub(aside.filename().string()), pub(kept),
                         pub(state.pendingTombstones.size() - kept), pub(lostText(salvaged.repair)));
  } catch (...) {
    Log::storage().error("storage state file {} cannot be decoded ({}) and cannot be moved aside: {}",
                         priv(url_.string()), reason, describeError(std::current_exception()));
    if (forWriting)
      throw ContextError("cannot keep the undecodable storage state file", std::current_exception());
    return state;
  }
  try {
    save(state);
  } catch (...) {
    Log::storage().error("the storage state started again cannot be written: {}",
                         describeError(std::current_exception()));
  }
  return state;
}

void BucketStateStore::noteRepair(const BucketPlace& place, BucketStateRepair lost) const {
  lost.repairedAt = clock_.now();
  auto note = repair(place);
  note.add(lost);
  try {
    saveRepair(note);
  } catch (...) {
    // Without the note a later sync could take an edit made here for a
    // conflict's loser: the damaged file stays until it can be written.
    Log::storage().error("the repair of storage state file {} cannot be noted: {}", priv(url_.string()),
                         describeError(std::current_exception()));
    throw ContextError("cannot note the repair of the storage state file", std::current_exception());
  }
}

BucketStateRepair BucketStateStore::repair(const BucketPlace& place) const {
  // Read as the worst it can have said: every record may be lost.
  const auto worst = [&](const std::string& reason) {
    Log::storage().error("record of the storage state's repair {} cannot be used: {}", priv(repair_.string()),
                         reason);
    return BucketStateRepair{place.fingerprint, std::nullopt, {}, true};
  };
  BucketStateRepair note;
  try {
    if (const auto text = readFileContentsIfPresent(repair_, FileContents::stateFileLimit))
      note = SerdeJSON::decode<BucketStateRepair>(*text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const FileSystemError& error) {
    // One that may read later is kept for then: it is written over only once read.
    if (!neverReads(error.code())) failedToRead(repair_, error);
    note = worst(error.description());
  } catch (...) {
    note = worst(describeError(std::current_exception()));
  }
  if (note.place != place.fingerprint) note = BucketStateRepair{};
  note.place = place.fingerprint;
  return note;
}

void BucketStateStore::saveRepair(const BucketStateRepair& repair) const {
  if (!repair.isSettled()) return Atomic::write(SerdeJSON::encodePretty(repair), repair_, Atomic::secretMode);
  if (::unlink(repair_.c_str()) != 0 && errno != ENOENT) throw FileSystemError("unlink", errno);
}

void BucketStateStore::addRecordedTombstones(BucketState& state, const BucketPlace& place) const {
  try {
    const auto text = readFileContentsIfPresent(pendingTombstones_, FileContents::stateFileLimit);
    if (!text) return;
    const auto reader = JsonReader::parse(*text);
    if (reader.optional<std::string>("place") != place.fingerprint) return;
    std::map<std::string, Timestamp> pending;
    readField(reader, "pending_tombstones", pending);
    for (const auto& [id, at] : pending) state.pendingTombstones.try_emplace(id, at);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Only a second copy: the next write replaces it.
    Log::storage().error("record of pending tombstones {} cannot be used: {}",
                         priv(pendingTombstones_.string()), describeError(std::current_exception()));
  }
}

void BucketStateStore::savePendingTombstones(const BucketState& state) const {
  const auto text = SerdeJSON::encodePretty(JsonObjectBuilder()
                                                .set("place", state.place)
                                                .set("pending_tombstones", state.pendingTombstones)
                                                .build());
  std::optional<std::string> stored;
  try {
    stored = readFileContentsIfPresent(pendingTombstones_, FileContents::stateFileLimit);
  } catch (...) {
    // Written anew below.
  }
  if (stored == text || (!stored && state.pendingTombstones.empty())) return;
  Atomic::write(text, pendingTombstones_, Atomic::secretMode);
}

} // namespace velmora
