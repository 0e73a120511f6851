#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// Who asked for a job: the application's own scheduler (background) or the
// user, which also covers the jobs the coordinator starts by itself.
enum class JobOrigin { user, background };

inline constexpr std::array<JobOrigin, 2> allJobOrigins{JobOrigin::user, JobOrigin::background};

std::string_view jobOriginName(JobOrigin origin);
// The origin of exactly this name (letter case included); none for any other text.
std::optional<JobOrigin> jobOriginFromName(std::string_view name);

} // namespace velmora
