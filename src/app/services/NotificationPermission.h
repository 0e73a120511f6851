#pragma once

namespace velmora {

// Whether the application's notifications can be shown. Linux asks the user
// nothing: a notification server that answers means allowed, none means
// unavailable.
enum class NotificationPermission { allowed, denied, notDetermined, unavailable };

} // namespace velmora
