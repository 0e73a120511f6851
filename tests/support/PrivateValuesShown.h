#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::test {

// Sets VELMORA_DEBUG to "1" while it lives, so that log lines show their
// private values: a test can then see whether a secret ever reaches one.
// Make it while no other thread logs.
class PrivateValuesShown {
public:
  PrivateValuesShown() {
    if (const char* value = std::getenv("VELMORA_DEBUG")) saved_ = value;
    ::setenv("VELMORA_DEBUG", "1", 1);
  }
  ~PrivateValuesShown() {
    if (saved_)
      ::setenv("VELMORA_DEBUG", saved_->c_str(), 1);
    else
      ::unsetenv("VELMORA_DEBUG");
  }
  PrivateValuesShown(const PrivateValuesShown&) = delete;
  PrivateValuesShown& operator=(const PrivateValuesShown&) = delete;

private:
  std::optional<std::string> saved_;
};

} // namespace velmora::test
