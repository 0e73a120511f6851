#pragma once

#include "core/foundation/DecodingError.h"
#include "core/foundation/SerdeJSON.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

namespace velmora::test {

// Damaged copies of intact JSON texts, as a write cut short, a disk error or
// an edit by hand leaves a stored file: bytes changed, inserted, removed,
// repeated or cut off, and values swapped for others of every kind and
// extreme. The same seed gives the same copies. VELMORA_DAMAGED_JSON_SEED
// picks another seed ("random" a fresh one) and VELMORA_DAMAGED_JSON_ROUNDS
// how many copies a test tries.
class DamagedJson {
public:
  explicit DamagedJson(std::vector<std::string> intact);

  int rounds() const { return rounds_; }
  std::string next();
  // What a failure report needs to make the copy again.
  std::string describe(const std::string& copy) const;

private:
  std::size_t below(std::size_t bound);
  void damageOnce(std::string& text);
  void replaceValue(std::string& text);

  std::vector<std::string> intact_;
  unsigned seed_;
  int rounds_;
  int made_ = 0;
  std::mt19937_64 random_;
};

// Each damaged copy of the `intact` texts either decodes as T or fails with
// DecodingError, and what decodes is written and read back to the same
// bytes: a damaged file is refused as such or kept as it reads, never given
// up with another error nor written back as something else.
template <typename T> void expectDamagedCopiesDecodeOrFail(const std::vector<std::string>& intact) {
  DamagedJson damaged(intact);
  for (int round = 0; round < damaged.rounds(); ++round) {
    const auto copy = damaged.next();
    std::string written;
    try {
      written = SerdeJSON::encodePrettyWithNewline(SerdeJSON::decode<T>(copy));
    } catch (const DecodingError&) {
      continue;
    } catch (const std::exception& failure) {
      FAIL() << damaged.describe(copy) << " failed with another error: " << failure.what();
    }
    try {
      ASSERT_EQ(SerdeJSON::encodePrettyWithNewline(SerdeJSON::decode<T>(written)), written)
          << damaged.describe(copy);
    } catch (const std::exception& failure) {
      FAIL() << damaged.describe(copy) << " was written as text that does not read back: " << failure.what()
             << "\n"
             << written;
    }
  }
}

} // namespace velmora::test
