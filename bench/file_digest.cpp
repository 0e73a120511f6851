// Times the SHA-256 of files as the archive, the storage copy and the
// verification take it (Digest::sha256HexOfFile), against the floor of the
// same work in this process: open each file, read it whole into one buffer
// kept for every file, digest it with OpenSSL in one call. Two sets of files
// with a warm cache: 10,000 small files, as a recording's manifest and
// texts are, and 16 files of 8 MiB, as its audio is. Each is timed by the
// processor time of this thread, the cheapest of the rounds, which
// alternate. Last line: "ratio <our time / floor time>" for the small files,
// the case of most calls.

#include "ArchiveFixture.h"

#include "core/foundation/Digest.h"
#include "core/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::bench;

constexpr int rounds = 7;

std::vector<std::filesystem::path> makeFiles(const std::filesystem::path& folder, int count,
                                             std::size_t bytes) {
  std::vector<std::filesystem::path> files;
  std::string contents(bytes, 'x');
  for (int index = 0; index < count; ++index) {
    contents[index % bytes] = static_cast<char>('a' + index % 26);
    files.push_back(folder / ("file-" + std::to_string(index)));
    test::writeFile(files.back(), contents);
  }
  return files;
}

// The floor: the whole file read into a kept buffer, then one digest call.
std::string floorDigest(const std::filesystem::path& file, std::vector<unsigned char>& buffer) {
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor.isOpen()) throw std::runtime_error("cannot open " + file.string());
  std::size_t size = 0;
  for (;;) {
    if (size == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t count = ::read(descriptor.get(), buffer.data() + size, buffer.size() - size);
    if (count < 0) throw std::runtime_error("cannot read " + file.string());
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(buffer.data(), size, value, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("no SHA-256");
  return Digest::hex(std::string_view(reinterpret_cast<const char*>(value), length));
}

// The processor time of our digests of `files` over the floor's.
double measure(const char* name, const std::vector<std::filesystem::path>& files) {
  std::vector<unsigned char> buffer(64 * 1024);
  std::vector<std::string> ours(files.size());
  std::vector<std::string> floor(files.size());
  const auto digestOurs = [&] {
    for (std::size_t index = 0; index < files.size(); ++index)
      ours[index] = Digest::sha256HexOfFile(files[index]);
  };
  const auto digestFloor = [&] {
    for (std::size_t index = 0; index < files.size(); ++index)
      floor[index] = floorDigest(files[index], buffer);
  };
  threadCost(digestOurs);
  threadCost(digestFloor);
  if (ours != floor) throw std::runtime_error("the digests differ");
  Cost oursBest;
  Cost floorBest;
  for (int round = 0; round < rounds; ++round) {
    oursBest.keepBest(threadCost(digestOurs));
    floorBest.keepBest(threadCost(digestFloor));
  }
  std::printf("%s:\n", name);
  const auto count = static_cast<int>(files.size());
  print("  Digest::sha256HexOfFile", oursBest, count, "file");
  print("  read and digest floor", floorBest, count, "file");
  const double ratio = oursBest.processor() / floorBest.processor();
  std::printf("  ratio %.2f\n", ratio);
  return ratio;
}

} // namespace

int main() {
  test::TempDir folder;
  std::filesystem::create_directories(folder / "large");
  std::filesystem::create_directories(folder / "small");
  measure("16 files of 8 MiB", makeFiles(folder / "large", 16, 8 << 20));
  const double ratio = measure("10,000 files of 2 kB", makeFiles(folder / "small", 10'000, 2'000));
  std::printf("ratio %.2f\n", ratio);
  return 0;
}
