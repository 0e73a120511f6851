/*
 * Hands a field from QML to MaskedFieldAccessible, so its text stays unspoken.
 */
#include "app/design/MaskedFields.h"

#include "app/design/MaskedFieldAccessible.h"

namespace velmora {

void MaskedFields::mask(QQuickItem* field) const { MaskedFieldAccessible::attach(field); }

} // namespace velmora
