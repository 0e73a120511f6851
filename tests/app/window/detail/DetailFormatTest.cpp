#include "app/window/detail/DetailFormat.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>

namespace velmora {
namespace {

TEST(DetailFormatTest, RatesReadInTheLocale) {
  const auto before = QLocale();
  for (const auto& [locale, texts] : {std::pair{"en_GB", QStringList{"1×", "1.25×", "1.5×", "2×"}},
                                      std::pair{"de_DE", QStringList{"1×", "1,25×", "1,5×", "2×"}}}) {
    QLocale::setDefault(QLocale(locale));
    QStringList shown;
    for (const auto& rate : DetailFormat::rates()) shown.append(DetailFormat::rateText(rate.toDouble()));
    EXPECT_EQ(shown, texts) << locale;
  }
  QLocale::setDefault(before);
}

TEST(DetailFormatTest, TheActiveTurnIsTheLastStartedOne) {
  const QVariantList turns{QVariantMap{{"id", 0}, {"start", 2.0}}, QVariantMap{{"id", 4}, {"start", 10.0}},
                           QVariantMap{{"id", 9}, {"start", 20.0}}};
  EXPECT_FALSE(DetailFormat::activeTurn(1.9, turns).isValid());
  EXPECT_EQ(DetailFormat::activeTurn(2, turns), QVariant(qint64(0)));
  EXPECT_EQ(DetailFormat::activeTurn(19.99, turns), QVariant(qint64(4)));
  EXPECT_EQ(DetailFormat::activeTurn(500, turns), QVariant(qint64(9)));
  EXPECT_FALSE(DetailFormat::activeTurn(NAN, turns).isValid());
  EXPECT_FALSE(DetailFormat::activeTurn(5, {}).isValid());
}

} // namespace
} // namespace velmora
