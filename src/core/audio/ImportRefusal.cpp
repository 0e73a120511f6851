/*
 * Maps refusals to their raw texts and back, the way back by trying rawValue on each listed
 * refusal.
 */
#include "core/audio/ImportRefusal.h"

namespace velmora {

std::string_view rawValue(ImportRefusal refusal) {
  switch (refusal) {
  case ImportRefusal::notAudio:
    return "not_audio";
  case ImportRefusal::tooShort:
    return "too_short";
  case ImportRefusal::alreadyInArchive:
    return "already_in_archive";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::optional<ImportRefusal> importRefusalFromRawValue(std::string_view text) {
  // A new enumerator must also join allImportRefusals, or its text is not recognised here.
  for (const auto refusal : allImportRefusals)
    if (rawValue(refusal) == text) return refusal;
  return std::nullopt;
}

} // namespace velmora
