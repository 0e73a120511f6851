/*
 * Builds the full keys of the storage folder and does the reverse, turning a flat listing back
 * into roles. The key builders only join the prefix, the fixed folder names and the caller's
 * parts. read() strips the prefix from each key and hands the rest to sort(), which tries one role
 * after another and fills the matching member of the listing. Both directions use the same
 * constants, so a changed name changes what is written and what is recognised together.
 */
#include "core/bucket/BucketLayout.h"

#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketInbox.h"

namespace velmora {

namespace {

constexpr std::string_view recordingsFolder = "recordings";
constexpr std::string_view tombstonesFolder = "deleted";
constexpr std::string_view tombstoneExtension = ".json";

// Split at every "/", empty parts kept.
std::vector<std::string_view> parts(std::string_view key) {
  // The pieces are views into `key` and must not outlive it. "recordings/a/b" gives three pieces,
  // "recordings//b" gives three with an empty one in the middle, and an empty key gives one empty
  // piece.
  std::vector<std::string_view> result;
  for (std::size_t start = 0;;) {
    auto slash = key.find('/', start);
    result.push_back(
        key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return result;
    start = slash + 1;
  }
}

RemoteFile remoteFile(const S3Listing::Entry& entry) { return {entry.etag, entry.size, entry.lastModified}; }

// False when the relative key fits no role.
bool sort(std::string_view relative, const S3Listing::Entry& entry, BucketListing& listing) {
  if (BucketInbox::isFile(relative)) {
    listing.inbox.push_back({std::string(relative), remoteFile(entry)});
    return true;
  }
  const auto pieces = parts(relative);
  if (pieces.size() == 1 && relative == BucketLayout::markerKey) {
    listing.marker = remoteFile(entry);
    return true;
  }
  if (pieces.size() == 2 && relative == BucketLayout::speakerNamesKey) {
    listing.speakerNames = remoteFile(entry);
    return true;
  }
  if (pieces.size() == 2 && pieces[0] == tombstonesFolder && pieces[1].ends_with(tombstoneExtension)) {
    // "deleted/abc.json" gives the ID "abc". The ID is checked before anything is stored, so a
    // refused one leaves the listing untouched and is counted as ignored.
    auto id = pieces[1].substr(0, pieces[1].size() - tombstoneExtension.size());
    if (!BucketFiles::isSafeID(id)) return false;
    listing.tombstones.insert(std::string(id));
    listing.tombstoneETags[std::string(id)] = entry.etag;
    if (entry.lastModified) listing.tombstoneTimes[std::string(id)] = *entry.lastModified;
    return true;
  }
  // Exactly three pieces: a deeper key such as "recordings/a/b/c" is ignored rather than cut
  // short.
  if (pieces.size() == 3 && pieces[0] == recordingsFolder && BucketFiles::isSafeID(pieces[1]) &&
      BucketFiles::isSafeName(pieces[2])) {
    listing.recordings[std::string(pieces[1])][std::string(pieces[2])] = remoteFile(entry);
    return true;
  }
  return false;
}

} // namespace

// No separator is added after the prefix: "team/" gives "team/velmora.json", while "team" would
// give "teamvelmora.json".
std::string BucketLayout::marker() const { return prefix_ + std::string(markerKey); }

std::string BucketLayout::speakerNames() const { return prefix_ + std::string(speakerNamesKey); }

std::string BucketLayout::object(std::string_view id, std::string_view name) const {
  return prefix_ + std::string(recordingsFolder) + "/" + std::string(id) + "/" + std::string(name);
}

std::string BucketLayout::tombstone(std::string_view id) const {
  return prefix_ + std::string(tombstonesFolder) + "/" + std::string(id) + std::string(tombstoneExtension);
}

std::string BucketLayout::inbox(std::string_view relativeKey) const {
  return prefix_ + std::string(relativeKey);
}

BucketListing BucketLayout::read(const std::vector<S3Listing::Entry>& entries) const {
  BucketListing listing;
  listing.count = static_cast<std::int64_t>(entries.size());
  for (const auto& entry : entries) {
    std::string_view key = entry.key;
    // The prefix test comes first, so that the substr is in range and sort() sees relative keys
    // only.
    if (!key.starts_with(prefix_) || !sort(key.substr(prefix_.size()), entry, listing)) ++listing.ignored;
  }
  return listing;
}

} // namespace velmora
