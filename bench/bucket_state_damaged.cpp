// Loads damaged storage state files as a pass does (BucketStateStore::load,
// which moves the file aside and starts again from what still decodes), each
// in a process of its own started afresh, and reports its peak resident memory and time:
// a file of NUL bytes (1 GiB by default), and the state of 100,000
// recordings of three files with one bad byte in one record, beside the
// load of the same state intact. Last line:
// "ratio <peak resident bytes / file bytes>" of the NUL file.

#include "core/bucket/BucketStateStore.h"
#include "core/foundation/SerdeJSON.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace velmora;

const BucketPlace place("https://s3.example.com", "notes", "velmora/");

void writeNulFile(const std::filesystem::path& file, off_t bytes) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Written, not a hole: the load reads every byte from the page cache.
  const std::string block(std::size_t{1} << 20, '\0');
  for (off_t written = 0; descriptor >= 0 && written < bytes; written += static_cast<off_t>(block.size()))
    if (::write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
      throw std::runtime_error("cannot write " + file.string());
  if (descriptor < 0 || ::close(descriptor) != 0) throw std::runtime_error("cannot write " + file.string());
}

void writeState(const std::filesystem::path& file, int recordings, bool damaged) {
  auto state = BucketState::empty(place);
  for (int index = 0; index < recordings; ++index) {
    const auto id = "rec-" + std::to_string(index);
    for (const auto* name : {"audio.ogg", "transcript.md", ".manifest.json"})
      state.record(id, name,
                   BucketState::FileRecord{"0123456789abcdef0123456789abcdef", std::string(64, 'a'), 123456,
                                           1735787045000});
  }
  auto text = SerdeJSON::encodePretty(state);
  if (damaged) text[text.find("\"size\"", text.size() / 2) + 6] = '\x01';
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
    throw std::runtime_error("cannot write " + file.string());
}

// Loads in a process of its own, this program started again; its peak resident bytes.
long loadApart(const std::filesystem::path& file, const char* what, std::size_t bytes) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/proc/self/exe", "bench_bucket_state_damaged", "--load", file.c_str(), nullptr);
    std::_Exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 1)
    throw std::runtime_error("the load did not end");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long peak = usage.ru_maxrss * 1024;
  std::printf("%s: %zu bytes, peak resident %.1f MB, %.2f s%s\n", what, bytes, peak / 1e6, seconds,
              WEXITSTATUS(status) == 1 ? ", records kept" : ", nothing kept");
  return peak;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
    return BucketStateStore(argv[2]).load(place).recordings.empty() ? 0 : 1;
  off_t nulBytes = off_t{1} << 30;
  int recordings = 100'000;
  for (int index = 1; index + 1 < argc; index += 2) {
    if (std::strcmp(argv[index], "--nul-bytes") == 0) nulBytes = std::atoll(argv[index + 1]);
    if (std::strcmp(argv[index], "--recordings") == 0) recordings = std::atoi(argv[index + 1]);
  }
  test::TempDir folder;
  // Made in a process of their own, so that the loads start from a small one.
  const auto intact = folder / "intact" / "storage-state.json";
  const auto damaged = folder / "damaged" / "storage-state.json";
  if (const pid_t writer = ::fork(); writer == 0) {
    for (const auto& file : {intact, damaged}) {
      std::filesystem::create_directories(file.parent_path());
      writeState(file, recordings, file == damaged);
    }
    std::_Exit(0);
  } else if (int status = 0; writer < 0 || ::waitpid(writer, &status, 0) != writer || status != 0) {
    throw std::runtime_error("cannot write the states");
  }
  loadApart(intact, "intact", std::filesystem::file_size(intact));
  loadApart(damaged, "one bad byte", std::filesystem::file_size(damaged));

  const auto nul = folder / "nul" / "storage-state.json";
  std::filesystem::create_directories(nul.parent_path());
  writeNulFile(nul, nulBytes);
  const auto peak = loadApart(nul, "NUL bytes", static_cast<std::size_t>(nulBytes));
  std::printf("ratio %.3f\n", static_cast<double>(peak) / static_cast<double>(nulBytes));
  return 0;
}
