#pragma once

#include "core/foundation/ProcessCommand.h"
#include "core/foundation/ProcessResult.h"

namespace velmora {

// Runs a program to completion; callers take this interface so that they
// can be given another implementation.
class ProcessRunning {
public:
  virtual ~ProcessRunning() = default;

  // Blocks until the program has ended and both of its output streams are
  // closed. Throws only when the program cannot be started; a program that
  // starts and then fails is a result with a non-zero exit code.
  virtual ProcessResult run(const ProcessCommand& command) = 0;
};

} // namespace velmora
