/*
 * Downloads one model's files and reports progress in bytes over the whole model. download first
 * clears what killed downloads left, then plan asks the hub for each source's listing and turns it
 * into entries with a local path, a remote path and a size. The list is written to disk before any
 * transfer, and fetch then receives, checks and places the missing files one by one. Failures
 * surface as SpeechModelError, with transport errors converted by exchanging on every request.
 */
#include "core/speech/SpeechModelDownloader.h"

#include "core/archive/Sha256File.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"
#include "core/foundation/Url.h"
#include "core/http/TransportError.h"
#include "core/speech/SpeechModelError.h"

#include <algorithm>
#include <numeric>
#include <ranges>
#include <system_error>

namespace velmora {

namespace {

// Paths are taken as the listing gives them, without further encoding; one
// that does not make a URL cannot be asked for.
std::string requestURL(const std::string& hub, const std::string& path) {
  auto url = hub + path;
  if (!Url::parse(url)) throw SpeechModelError::unknownModel();
  return url;
}

// A network failure is the download's own error; a cancellation and
// everything else pass through unchanged.
template <typename Exchange> HTTPResponse exchanging(Exchange exchange) {
  try {
    return exchange();
  } catch (const TransportError& error) {
    throw SpeechModelError::network(error.message());
  }
}

// No piece may be empty, "." or "..": a listed path never leaves its folder.
bool isPlainRelativePath(std::string_view path) {
  // Splitting keeps empty pieces, so "/a", "a//b" and "a/" are refused as well as "a/../b".
  for (const auto piece : std::views::split(path, '/')) {
    const std::string_view name(piece.begin(), piece.end());
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

// The file a download is received into until it is checked and placed.
std::filesystem::path partialPath(const std::filesystem::path& destination) {
  return std::filesystem::path(destination.string() + ".part");
}

// What an earlier attempt killed midway left of a file: its partial file and
// the transport's temporary files beside it, which no destructor removed.
void removeLeftovers(const std::filesystem::path& destination) {
  const auto partial = partialPath(destination);
  // Errors here are ignored: a file or folder that does not exist yet simply leaves nothing to
  // remove.
  std::error_code error;
  std::filesystem::remove(partial, error);
  const auto name = destination.filename().string();
  const auto partialName = partial.filename().string();
  for (const auto& entry : std::filesystem::directory_iterator(destination.parent_path(), error)) {
    const auto found = entry.path().filename().string();
    if (Atomic::isTemporaryNameOf(found, partialName) || Atomic::isTemporaryNameOf(found, name))
      std::filesystem::remove(entry.path(), error);
  }
}

} // namespace

SpeechModelDownloader::SpeechModelDownloader(SpeechModelFolder folder, std::shared_ptr<Transport> transport,
                                             std::string hub)
    : folder_(std::move(folder)), transport_(std::move(transport)), hub_(std::move(hub)) {}

SpeechModelFiles::State SpeechModelDownloader::download(std::string_view modelID, const Progress& progress,
                                                        std::stop_token stop) {
  const auto layout = SpeechModelLayout::forModel(modelID);
  if (!layout) throw SpeechModelError::unknownModel();
  // Runs before writeList replaces this model's list, since the old list may name files that the
  // new one no longer has.
  removeKilledDownloads();
  // Planned before anything is written, so a failed listing leaves the earlier file list as it
  // was.
  const auto entries = plan(*layout, stop);

  SpeechModelFolder::FileList list{layout->modelID(), {}};
  for (const auto& entry : entries) list.files.emplace(entry.local, entry.size);
  // Must precede the first fetch: removeKilledDownloads finds leftovers only through the lists on
  // disk.
  folder_.writeList(*layout, list);

  const auto total =
      std::accumulate(entries.begin(), entries.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const PlanEntry& entry) { return sum + entry.size; });
  const auto report = [&](std::uint64_t done) {
    if (progress) progress({done, total});
  };
  std::uint64_t done = 0;
  std::vector<PlanEntry> toFetch;
  for (const auto& entry : entries) {
    // Size alone decides here. The digest is checked only in fetch, before a file gets its final
    // name.
    if (SpeechModelFolder::fileSize(folder_.url(entry.local)) == entry.size)
      done += entry.size;
    else
      toFetch.push_back(entry);
  }
  Log::speech().info("speech model {}: {} files, {} to download, {} bytes", pub(layout->modelID()),
                     pub(entries.size()), pub(toFetch.size()), pub(total));
  report(done);

  for (const auto& entry : toFetch) {
    if (stop.stop_requested()) throw CancellationError();
    const auto fileProgress = [&](std::int64_t received) {
      // Keeps a file's progress within its own share: with done at 100 and a size of 50, a
      // received count of -1 reports 100 and one of 70 reports 150.
      const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(received, 0));
      report(done + std::min(entry.size, bytes));
    };
    fetch(entry, fileProgress, stop);
    // Raised only after fetch returns, because fileProgress adds the current file's bytes to done
    // while the transfer runs.
    done += entry.size;
    report(done);
  }
  return folder_.state(*layout);
}

void SpeechModelDownloader::removeKilledDownloads() const {
  std::error_code error;
  // The error code overloads do not throw, so a missing or unreadable models folder just ends the
  // loop.
  for (std::filesystem::directory_iterator entries(folder_.root(), error), end; !error && entries != end;
       entries.increment(error)) {
    const auto name = entries->path().filename().string();
    if (!name.ends_with(SpeechModelLayout::listSuffix)) continue;
    // The model ID is the file name without the list suffix; a name that gives no known model is
    // skipped.
    const auto layout =
        SpeechModelLayout::forModel(name.substr(0, name.size() - SpeechModelLayout::listSuffix.size()));
    if (!layout) continue;
    // A list is read from disk: only names a plan could give lead anywhere.
    for (const auto& [local, size] : folder_.needed(*layout))
      if (isPlainRelativePath(local)) removeLeftovers(folder_.url(local));
  }
}

std::vector<SpeechModelDownloader::PlanEntry> SpeechModelDownloader::plan(const SpeechModelLayout& layout,
                                                                          std::stop_token stop) const {
  std::vector<PlanEntry> entries;
  for (const auto& source : layout.sources()) {
    // The trailing slash keeps the match to whole folder names: for folder "a", "a/b/c.bin"
    // becomes "b/c.bin", while "ab/c.bin" is skipped.
    const auto prefix = source.folder.empty() ? std::string() : source.folder + "/";
    const auto before = entries.size();
    for (const auto& [path, file] : list(source, stop)) {
      if (!path.starts_with(prefix)) continue;
      const auto relative = path.substr(prefix.size());
      if (!isPlainRelativePath(relative)) continue;
      if (source.only && !source.only->contains(relative)) continue;
      entries.push_back({source.local + "/" + relative, path, source.repo, file.size, file.sha256});
    }
    // Each source must add at least one file. Otherwise the written list would lack that source's
    // files, and the model could count as ready without them.
    if (entries.size() == before) throw SpeechModelError::unexpectedListing();
  }
  // Fixes the fetch order by local path, whatever order the sources and listings came in.
  std::ranges::stable_sort(entries, std::less<>(), &PlanEntry::local);
  return entries;
}

std::map<std::string, HubListing::File> SpeechModelDownloader::list(const SpeechModelLayout::Source& source,
                                                                    std::stop_token stop) const {
  const auto folder = source.folder.empty() ? std::string() : "/" + source.folder;
  const auto response = send("/api/models/" + source.repo + "/tree/main" + folder + "?recursive=true", stop);
  // Only the reading of the body is converted. send stays outside the try, so network and status
  // errors and cancellations keep their own kind.
  try {
    return HubListing::files(response.body);
  } catch (const std::exception&) {
    throw SpeechModelError::unexpectedListing();
  }
}

HTTPResponse SpeechModelDownloader::send(const std::string& path, std::stop_token stop) const {
  const HTTPRequest request{.url = requestURL(hub_, path)};
  auto response = exchanging([&] { return transport_->send(request, stop); });
  if (!response.isSuccess()) throw SpeechModelError::status(response.status);
  return response;
}

void SpeechModelDownloader::fetch(const PlanEntry& entry, const Transport::Progress& progress,
                                  std::stop_token stop) const {
  // Built first, so an address that does not parse fails before the disk is touched.
  const HTTPRequest request{.url = requestURL(hub_, "/" + entry.repo + "/resolve/main/" + entry.remote)};
  const auto destination = folder_.url(entry.local);
  std::error_code error;
  std::filesystem::create_directories(destination.parent_path(), error);
  if (error) throw SpeechModelError::io(std::string(SpeechModelError::cannotCreateFolder));

  // A received file is never kept under its partial name, whatever happened.
  removeLeftovers(destination);
  // Lives until the function ends, so a throw from any check below also removes the partial file.
  const TemporaryFile partial(partialPath(destination));
  const auto response =
      exchanging([&] { return transport_->download(request, partial.path(), progress, stop); });
  // Checked before the size, so that an error answer is reported by its status and not as a size
  // mismatch.
  if (!response.isSuccess()) throw SpeechModelError::status(response.status);
  // The cheap check comes first; a file of the wrong length is never hashed.
  if (SpeechModelFolder::fileSize(partial.path()) != entry.size) throw SpeechModelError::sizeMismatch();
  if (entry.sha256) {
    std::string digest;
    try {
      digest = sha256File(partial.path());
    } catch (const std::exception&) {
      throw SpeechModelError::io(std::string(SpeechModelError::cannotReadFile));
    }
    // Hashing takes no stop token, so a stop triggered meanwhile is noticed here, before the file
    // is placed.
    if (stop.stop_requested()) throw CancellationError();
    if (digest != *entry.sha256) throw SpeechModelError::digestMismatch();
  }

  // Clears away an old file of another size. The result of this call does not matter by itself,
  // because rename sets error anew and only its outcome is tested.
  std::filesystem::remove(destination, error);
  std::filesystem::rename(partial.path(), destination, error);
  if (error) throw SpeechModelError::io(std::string(SpeechModelError::cannotMoveFile));
}

} // namespace velmora
