#pragma once

#include "core/bucket/BucketState.h"
#include "core/bucket/BucketStateRepair.h"
#include "core/settings/BucketPlace.h"

#include <string_view>

namespace velmora {

class JsonReader;

// What a storage state that does not decode still holds for the place: every
// entry of every member that decodes on its own, so that one bad record costs
// that record only. A text that names another place, or none, gives its
// empty state; one whose place cannot be read gives the empty state with
// every record lost.
namespace BucketStateSalvage {

struct Salvaged {
  BucketState state;
  // The recordings whose records are lost (or, when their IDs cannot be
  // read, that some are); not yet when it was repaired.
  BucketStateRepair repair;
};

// From a text that parsed but does not decode.
Salvaged fromDocument(const JsonReader& root, const BucketPlace& place);
// From a text that does not parse: the pieces of it, as the writer lays them
// out (one member or element per line, two spaces per level), each parsed on
// its own. Linear in the text; holds only one piece's copy at a time.
Salvaged fromText(std::string_view text, const BucketPlace& place);

} // namespace BucketStateSalvage

} // namespace velmora
