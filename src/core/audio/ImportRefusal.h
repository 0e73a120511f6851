#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// Why an audio file was not imported. The raw value is what logs and job
// results use.
enum class ImportRefusal {
  // Not a supported audio file, empty, or unreadable.
  notAudio,
  // Shorter than two seconds.
  tooShort,
  // The archive already holds this file or this conversation.
  alreadyInArchive,
};

inline constexpr std::array<ImportRefusal, 3> allImportRefusals{
    ImportRefusal::notAudio, ImportRefusal::tooShort, ImportRefusal::alreadyInArchive};

// "not_audio", "too_short", "already_in_archive".
std::string_view rawValue(ImportRefusal refusal);
// The refusal of exactly this raw value; none for any other text.
std::optional<ImportRefusal> importRefusalFromRawValue(std::string_view text);

} // namespace velmora
