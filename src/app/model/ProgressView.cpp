/*
 * Turns a progress text into Qt values; without a fraction, counted is false and fraction reads 0.
 */
#include "app/model/ProgressView.h"

#include "app/values/QtValues.h"

namespace velmora {

ProgressView::ProgressView(const ProgressText& text, QObject* parent)
    : QObject(parent), headline_(qtText(text.headline)), detail_(qtOptionalText(text.detail)),
      counted_(text.fraction.has_value()), fraction_(text.fraction.value_or(0)) {}

} // namespace velmora
