#pragma once

namespace velmora {

// The start-at-login registration as the application reports it.
enum class LoginItemState { enabled, notRegistered, requiresApproval, notFound, unknown };

} // namespace velmora
