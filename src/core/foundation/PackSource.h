#pragma once

#include <cstddef>
#include <string_view>

namespace velmora {

// Where a PackReader's bytes come from when they do not lie in memory whole:
// a file read a piece at a time.
class PackSource {
public:
  // `rest`, the bytes of the last window not read yet, followed by more of
  // the source: at least `count` bytes in all where the source holds that
  // many, else all it holds. The window stays valid until the next call.
  virtual std::string_view more(std::string_view rest, std::size_t count) = 0;
  // The bytes that no window has held yet.
  virtual std::size_t bytesLeft() const = 0;

protected:
  ~PackSource() = default;
};

} // namespace velmora
