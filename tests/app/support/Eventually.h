#pragma once

#include <QTest>

#include <chrono>

namespace velmora::test {

// Whether `condition` holds within `patience`, the event loop running
// meanwhile. (QTest's QTRY macros report to QTest, not to GoogleTest.)
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  return QTest::qWaitFor(condition, static_cast<int>(patience.count()));
}

} // namespace velmora::test
