/*
 * Makes device UIDs under a fixed prefix and tells leftovers by that prefix or by the shared name.
 */
#include "core/record/CaptureDevice.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/RandomUUID.h"

namespace velmora::CaptureDevice {

std::string newAggregateUID() { return std::string(uidPrefix) + randomUUID(); }

bool isLeftoverUID(std::string_view uid) { return uid.starts_with(uidPrefix); }

// Only the tap name is lowered, so `name` itself must stay lower-case.
bool isLeftoverTapName(std::string_view tapName) { return asciiLowercased(tapName) == name; }

} // namespace velmora::CaptureDevice
