#pragma once

#include <type_traits>

namespace velmora {

// Matches `T` and `const T` alike, so that one list of a record's fields
// serves reading and writing.
template <typename T, typename Record>
concept Same = std::is_same_v<std::remove_const_t<T>, Record>;

} // namespace velmora
