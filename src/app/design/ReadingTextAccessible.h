#pragma once

#include "app/design/QuickTextAccessible.h"

namespace velmora {

// Read-only running text (a TextEdit) in the role it gives itself (a
// paragraph, a heading) with a text interface, so that a screen reader reads
// its words by character, word and line and follows its caret and
// selection; Qt Quick 6.4 offers one only to an editable field.
class ReadingTextAccessible : public QuickTextAccessible {
public:
  using QuickTextAccessible::QuickTextAccessible;

  QAccessible::Role role() const override;
  QAccessible::State state() const override;

  QString text(int startOffset, int endOffset) const override;
  using QuickTextAccessible::text;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
};

} // namespace velmora
