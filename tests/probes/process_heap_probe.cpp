// One check of ProcessHeap, in a process of its own: the heap it tunes is
// the C library's, which the sanitizers of the test build replace, so this
// program is built without them. Exit code 0 when the check named by the
// argument holds:
//   launch  the heap the launch allocates from may be backed by huge pages;
//   after   once the launch is done, the heap keeps only an ordinary margin
//           above its top, and what the launch kept of it is no longer
//           advised for huge pages (the kernel would fill them again).

#include "app/services/ProcessHeap.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velmora::ProcessHeap;

// The flags of the mapping that holds `address`, as /proc/self/smaps lists them.
std::string mappingFlags(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t first = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> first >> dash >> end && dash == '-')
      inside = first <= wanted && wanted < end;
    else if (inside && line.starts_with("VmFlags:"))
      return line;
  }
  return {};
}

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

// The blocks of the heap (each smaller than the allocator maps on its own)
// that hold `bytes`.
std::vector<void*> heapBlocks(std::size_t bytes) {
  constexpr std::size_t blockBytes = 64 * 1024;
  // Reserved first: a buffer left between the blocks would hold the top up.
  std::vector<void*> blocks;
  blocks.reserve(bytes / blockBytes);
  for (std::size_t taken = 0; taken < bytes; taken += blockBytes) blocks.push_back(std::malloc(blockBytes));
  return blocks;
}

bool launchHeapMayUseHugePages() {
  ProcessHeap::prepareForLaunch();
  // The first few lie where the heap was before.
  const auto blocks = heapBlocks(std::size_t{4} << 20);
  const auto flags = mappingFlags(blocks.back());
  for (void* block : blocks) std::free(block);
  std::printf("%s\n", flags.c_str());
  // A kernel built without huge pages refuses the advice.
  const bool hugePages = std::filesystem::exists("/sys/kernel/mm/transparent_hugepage");
  return (flags.find(" hg") != std::string::npos) == hugePages;
}

bool heapShrinksAfterTheLaunch() {
  ProcessHeap::prepareForLaunch();
  const auto kept = heapBlocks(std::size_t{4} << 20);
  ProcessHeap::releaseFreed();
  const auto keptFlags = mappingFlags(kept.back());
  const auto settled = heapEnd();
  const auto blocks = heapBlocks(std::size_t{16} << 20);
  const auto grown = heapEnd();
  for (void* block : blocks) std::free(block);
  std::printf("%s\nheap end %#zx, %#zx with 16 MB taken, %#zx freed\n", keptFlags.c_str(),
              static_cast<std::size_t>(settled), static_cast<std::size_t>(grown),
              static_cast<std::size_t>(heapEnd()));
  return keptFlags.find(" hg") == std::string::npos && grown > settled &&
         heapEnd() < settled + (std::uintptr_t{4} << 20);
}

} // namespace

int main(int argc, char** argv) {
  const std::string_view check = argc == 2 ? argv[1] : "";
  if (check == "launch") return launchHeapMayUseHugePages() ? EXIT_SUCCESS : EXIT_FAILURE;
  if (check == "after") return heapShrinksAfterTheLaunch() ? EXIT_SUCCESS : EXIT_FAILURE;
  std::fprintf(stderr, "usage: %s launch|after\n", argv[0]);
  return 2;
}
