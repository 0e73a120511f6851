/*
 * Recognises lasting failures by text: unsafeID exactly, editedAudio with anything following.
 */
#include "core/bucket/BucketLeftOut.h"

namespace velmora::BucketLeftOut {

bool untilTheUserActs(std::string_view error) { return error == unsafeID || error.starts_with(editedAudio); }

} // namespace velmora::BucketLeftOut
