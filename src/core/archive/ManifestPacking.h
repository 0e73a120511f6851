#pragma once

#include "core/archive/ManifestFields.h"

#include <cstddef>
#include <string_view>

// The manifest records in the binary form of PackWriter and PackReader, for
// the scan index this program keeps for itself: their fields in the order
// of their list, without the keys.
namespace velmora {

inline std::size_t packedValueCount(FailureClass) { return allFailureClasses.size(); }
inline std::size_t packedValueCount(RefineStep) { return allRefineSteps.size(); }

// Hands each field of a record to the writer or reader `io`.
template <typename Io> struct PackedFields {
  Io& io;
  void operator()(std::string_view, auto& field, WhenAbsent = WhenAbsent::writtenAsNull) { io(field); }
};

template <typename Io, typename Record>
requires requires(PackedFields<Io> fields, Record& record) { manifestFields(fields, record); }
void packFields(Io& io, Record& record) { manifestFields(PackedFields<Io>{io}, record); }

} // namespace velmora
