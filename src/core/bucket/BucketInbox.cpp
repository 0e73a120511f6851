#include "core/bucket/BucketInbox.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/Digest.h"

#include <algorithm>

namespace velmora {

namespace {

std::string_view lastComponent(std::string_view key) {
  auto slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// The record of the object when it was made for this very version of it.
// Earlier versions refused the file of a deleted recording for ever; such a
// record no longer counts, so that the file is deleted.
const BucketState::InboxRecord* validRecord(const InboxObject& object,
                                            const std::map<std::string, BucketState::InboxRecord>& records) {
  auto found = records.find(object.keyHash());
  if (found == records.end() || found->second.etag != object.file.etag ||
      found->second.refused == BucketInbox::deletedRecordingRefusal)
    return nullptr;
  return &found->second;
}

} // namespace

bool BucketInbox::isFile(std::string_view relativeKey) {
  if (!relativeKey.starts_with(folder) || lastComponent(relativeKey).starts_with('.') ||
      name(relativeKey).empty())
    return false;
  auto extension = asciiLowercased(fileExtension(relativeKey));
  return std::find(importableExtensions.begin(), importableExtensions.end(), extension) !=
         importableExtensions.end();
}

std::string BucketInbox::id(std::string_view relativeKey, std::string_view etag) {
  std::string text(relativeKey);
  text += '\n';
  text += etag;
  return "inbox-" + Digest::sha256Hex(text).substr(0, 32);
}

std::string BucketInbox::keyHash(std::string_view relativeKey) { return Digest::sha256Hex(relativeKey); }

std::string_view BucketInbox::name(std::string_view relativeKey) {
  auto component = lastComponent(relativeKey);
  return component.substr(0, component.rfind('.'));
}

std::string_view BucketInbox::fileExtension(std::string_view relativeKey) {
  auto component = lastComponent(relativeKey);
  auto dot = component.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
}

BucketInbox::Plan BucketInbox::plan(const BucketListing& listing, const std::set<std::string>& archive,
                                    const std::map<std::string, BucketState::InboxRecord>& records,
                                    const std::set<std::string>& deleted) {
  Plan plan;
  for (const auto& object : listing.inbox) {
    if (const auto* record = validRecord(object, records)) {
      plan.records[object.keyHash()] = *record;
      if (record->refused) ++plan.refused;
      continue;
    }
    // A file of a deleted recording is not imported again; the push deletes it.
    auto id = object.id();
    if (listing.tombstones.contains(id) || deleted.contains(id) || listing.hasRecording(id) ||
        archive.contains(id))
      continue;
    plan.imports.push_back(object);
  }
  std::stable_sort(plan.imports.begin(), plan.imports.end(), [](const InboxObject& a, const InboxObject& b) {
    // Strings compare by unsigned bytes: UTF-8 byte order is code point order.
    return a.file.size != b.file.size ? a.file.size < b.file.size : a.key < b.key;
  });
  return plan;
}

std::vector<InboxObject>
BucketInbox::deletions(const BucketListing& listing,
                       const std::map<std::string, BucketState::InboxRecord>& records,
                       const std::set<std::string>& pushed) {
  std::vector<InboxObject> result;
  auto isSafe = [&](const std::string& recording) {
    return listing.hasRecording(recording) || pushed.contains(recording);
  };
  for (const auto& object : listing.inbox) {
    const auto* record = validRecord(object, records);
    if (record && record->refused) continue;
    if (record && record->recording) {
      // Held by an older recording: done with once that one is safe or deleted.
      const auto& holder = *record->recording;
      if (isSafe(holder) || listing.tombstones.contains(holder)) result.push_back(object);
      continue;
    }
    const auto id = object.id();
    if (isSafe(id) || listing.tombstones.contains(id)) result.push_back(object);
  }
  return result;
}

} // namespace velmora
