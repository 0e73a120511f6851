#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::Installation {

// The application's reverse-DNS identifier, as the build names it: the name
// of its desktop entry and icons, its AppStream id and its log subsystem.
inline constexpr std::string_view applicationId = VELMORA_APP_ID;

// The running program's file, symbolic links resolved; empty where the
// system does not say.
std::filesystem::path program();

// The folder of the private shared libraries of an installed program:
// <prefix>/lib/velmora beside <prefix>/bin/<program>, when it exists. None
// for a program that runs from its build tree.
std::optional<std::filesystem::path> libraryFolder(const std::filesystem::path& program);

// Whether the running program is an installed one.
bool installed();

// A file of the build tree by its path within the tree ("src/app/x.so"):
// under the program's folder or one of the folders above it, the nearest
// that holds it. The program carries only that path, not the build tree's
// own, which means nothing on another computer. None where no such folder
// holds it; an absolute path is taken as it is when the file is there.
std::optional<std::filesystem::path> buildTreeFile(const std::filesystem::path& withinBuild);

// A private shared library loaded by its whole path: of the same name in the
// installed library folder where the program runs installed, else where the
// build tree keeps it (`withinBuild`, as buildTreeFile takes it), else by its
// name alone. Every such library is found here, so that an installed program
// never reaches into a build tree.
std::filesystem::path privateLibrary(const std::filesystem::path& withinBuild);

} // namespace velmora::Installation
