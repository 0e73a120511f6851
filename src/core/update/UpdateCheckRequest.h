#pragma once

namespace velmora {

// How an update check is asked for.
enum class UpdateCheckRequest {
  // By the schedule: the server is asked only when a check is due.
  whenDue,
  // By the user: the server is asked now, unless the environment forbids checks.
  forced,
};

} // namespace velmora
