#pragma once

#include "core/foundation/ProcessRunning.h"

namespace velmora {

// Runs programs as child processes with posix_spawn. Standard input is
// /dev/null; standard output and standard error are read in full, with
// invalid UTF-8 replaced by U+FFFD. There is no time or size limit. Holds no
// state, so one runner may serve several threads at once.
class ProcessRunner final : public ProcessRunning {
public:
  // Throws FileSystemError("posix_spawn", errno) when the program cannot be
  // started, for instance when the executable does not exist.
  ProcessResult run(const ProcessCommand& command) override;
};

} // namespace velmora
