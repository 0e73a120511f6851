// The unit in which the build runs moc over the value type's header.
#include "app/window/settings/KeyRefusal.h"
