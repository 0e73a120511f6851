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

// A private shared library loaded by its whole path: of the same name in the
// installed library folder where the program runs installed, else
// `buildPath`, where the build tree keeps it. Every such library is found
// here, so that an installed program never reaches into a build tree.
std::filesystem::path privateLibrary(const std::filesystem::path& buildPath);

} // namespace velmora::Installation
