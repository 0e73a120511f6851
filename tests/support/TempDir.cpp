#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string pattern = (parent / "velmora-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable first.
  std::vector<std::filesystem::path> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    entries.push_back(it->path());
  }
  // Each entry once, the deepest first: on FUSE a file this process still
  // holds (a locale it loaded) is not removed but renamed to a hidden name,
  // so removing until nothing is left would never end there; such a folder stays.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
    std::filesystem::remove(*entry, ignored);
  std::filesystem::remove(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeProgram(const std::filesystem::path& path, std::string_view script) {
  writeFile(path, script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::filesystem::path stubProgram(const std::filesystem::path& home) {
  // Not beside the archive folder "Velmora": a volume that ignores case takes the two for one name.
  auto program = home / "bin" / "velmora";
  writeProgram(program, "#!/bin/sh\n");
  return program;
}

} // namespace velmora::test
