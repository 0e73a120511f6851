#include "core/s3/S3RangedListing.h"

#include "core/foundation/SideBySide.h"
#include "core/foundation/Unicode.h"
#include "core/s3/S3Error.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>

namespace velmora {
namespace {

// A storage's answer that a range cannot be cut from: keys not in their
// byte order, or a key from before where the range begins.
struct OutOfKeyOrder {};

// The keys after `after` up to and including `through`; open where none.
struct KeyRange {
  std::optional<std::string> after;
  std::optional<std::string> through;
};

std::vector<KeyRange> rangesBetween(std::string_view prefix, std::vector<std::string> splits) {
  // A key is UTF-8: the storage refuses to begin a listing after other bytes.
  std::erase_if(splits, [&](const std::string& split) {
    return !split.starts_with(prefix) || !Unicode::isValidUtf8(split);
  });
  // std::string orders by unsigned bytes, as storages order keys.
  std::ranges::sort(splits);
  const auto [last, end] = std::ranges::unique(splits);
  splits.erase(last, end);

  std::vector<KeyRange> ranges;
  std::optional<std::string> after;
  for (auto& split : splits) {
    ranges.push_back({after, split});
    after = std::move(split);
  }
  ranges.push_back({std::move(after), std::nullopt});
  return ranges;
}

class RangeLister {
public:
  RangeLister(const S3Client& client, std::string_view prefix, const S3Client::BetweenPages& betweenPages,
              std::optional<int> pageSize, int maxPages)
      : client_(client), prefix_(prefix), betweenPages_(betweenPages), pageSize_(pageSize),
        maxPages_(maxPages) {}

  std::vector<S3Listing::Entry> list(const KeyRange& range, std::stop_token stop) {
    std::vector<S3Listing::Entry> entries;
    std::optional<std::string> token;
    // A storage that hands back a token it gave before, or a new one for
    // ever, would never end the loop while the entries grow.
    std::set<std::string> tokensSeen;
    for (int pages = 1;; ++pages) {
      auto page = client_.list(prefix_, token, pageSize_, stop, token ? std::nullopt : range.after);
      for (auto& entry : page.entries) {
        if (isCut(range)) {
          if (const auto* previous = keyBefore(range, entries); previous && entry.key <= *previous)
            throw OutOfKeyOrder();
          if (range.through && *range.through < entry.key) return entries;
        }
        entries.push_back(std::move(entry));
      }
      if (!page.nextContinuationToken) return entries;
      if (!tokensSeen.insert(*page.nextContinuationToken).second || pages >= maxPages_)
        throw S3Error::parse("listing", std::nullopt);
      token = std::move(page.nextContinuationToken);
      askBetweenPages();
    }
  }

private:
  // Only a range with an end or a start relies on the storage's order.
  static bool isCut(const KeyRange& range) { return range.after || range.through; }

  static const std::string* keyBefore(const KeyRange& range, const std::vector<S3Listing::Entry>& entries) {
    if (!entries.empty()) return &entries.back().key;
    return range.after ? &*range.after : nullptr;
  }

  // The caller's check runs on one range's thread at a time.
  void askBetweenPages() {
    if (!betweenPages_) return;
    std::lock_guard lock(betweenPagesMutex_);
    betweenPages_();
  }

  const S3Client& client_;
  const std::string_view prefix_;
  const S3Client::BetweenPages& betweenPages_;
  const std::optional<int> pageSize_;
  const int maxPages_;
  std::mutex betweenPagesMutex_;
};

// Each range on a thread of its own, the first on the caller's. The first failure ends the other ranges and
// is the one thrown; theirs are only the ending.
std::vector<std::vector<S3Listing::Entry>>
listSideBySide(RangeLister& lister, const std::vector<KeyRange>& ranges, std::stop_token stop) {
  std::vector<std::vector<S3Listing::Entry>> listed(ranges.size());
  std::stop_source ending;
  const std::stop_callback forwardStop(stop, [&] { ending.request_stop(); });
  std::mutex failureMutex;
  std::exception_ptr failure;
  runSideBySide(ranges.size(), [&](std::size_t index) {
    try {
      listed[index] = lister.list(ranges[index], ending.get_token());
    } catch (...) {
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      ending.request_stop();
    }
  });
  if (failure) std::rethrow_exception(failure);
  return listed;
}

} // namespace

std::vector<S3Listing::Entry> S3RangedListing::listAll(const S3Client& client, std::string_view prefix,
                                                       std::vector<std::string> splits, std::stop_token stop,
                                                       const S3Client::BetweenPages& betweenPages,
                                                       std::optional<int> pageSize, int maxPages) {
  const auto ranges = rangesBetween(prefix, std::move(splits));
  RangeLister lister(client, prefix, betweenPages, pageSize, maxPages);
  std::vector<std::vector<S3Listing::Entry>> listed;
  try {
    listed = listSideBySide(lister, ranges, stop);
  } catch (const OutOfKeyOrder&) {
    // One range with neither start nor end: the storage's order is not needed.
    return lister.list(KeyRange{}, stop);
  }
  std::vector<S3Listing::Entry> entries;
  for (auto& range : listed) std::ranges::move(range, std::back_inserter(entries));
  return entries;
}

} // namespace velmora
