#pragma once

#include "core/s3/S3Client.h"
#include "core/s3/S3Listing.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Every object under a prefix, listed as ranges of keys side by side, each
// range on a thread of its own. The pages of one listing can only be asked
// one after the other, each waiting on the storage; ranges split that wait.
// The caller gives the keys to split at, ones it expects spread through the
// listing: where they fall only changes the speed, as any splits list the
// same objects, in the same order. Splits outside the prefix, or not UTF-8
// as keys are, are dropped.
// `betweenPages` is called before every page of a range but its first, for
// one range at a time. A token a range was given before, or more than
// `maxPages` pages in one range, fails as an unreadable listing.
// `pageSize` is the keys a page holds (the storage's own when none).
//
// A range ends at the first key past it, so it relies on the storage's
// order: a storage that lists a range out of the keys' byte order, or from
// before where the range begins, is listed again page after page.
class S3RangedListing {
public:
  static std::vector<S3Listing::Entry> listAll(const S3Client& client, std::string_view prefix,
                                               std::vector<std::string> splits, std::stop_token stop = {},
                                               const S3Client::BetweenPages& betweenPages = {},
                                               std::optional<int> pageSize = std::nullopt,
                                               int maxPages = S3Client::maxListPages);
};

} // namespace velmora
