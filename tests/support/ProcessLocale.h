#pragma once

#include "support/TempDir.h"

#include <string>

namespace velmora::test {

// While it lives, the C library's locale of this whole process is one
// compiled for the test from the system's locale sources, as a desktop
// session's locale reaches the application (Qt sets it from the environment
// at start); "C" again when it goes. Each test runs in a process of its own.
class ProcessLocale {
public:
  // `name` as the sources name it ("tr_TR"), `charmap` as localedef takes it ("UTF-8").
  ProcessLocale(const std::string& name, const std::string& charmap);
  ~ProcessLocale();
  ProcessLocale(const ProcessLocale&) = delete;
  ProcessLocale& operator=(const ProcessLocale&) = delete;

private:
  TempDir folder_;
};

} // namespace velmora::test
