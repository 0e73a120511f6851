/*
 * Checks that the playback rates are written with the decimal sign of the default locale, in
 * British English and in German.
 */
#include "app/window/detail/DetailFormat.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace velmora {
namespace {

TEST(DetailFormatTest, RatesReadInTheLocale) {
  const auto before = QLocale();
  for (const auto& [locale, texts] : {std::pair{"en_GB", QStringList{"1×", "1.25×", "1.5×", "2×"}},
                                      std::pair{"de_DE", QStringList{"1×", "1,25×", "1,5×", "2×"}}}) {
    QLocale::setDefault(QLocale(locale));
    QStringList shown;
    for (const auto& rate : DetailFormat::rates()) shown.append(DetailFormat::rateText(rate));
    EXPECT_EQ(shown, texts) << locale;
  }
  // The default locale belongs to the whole process, so the earlier one is put back for the tests
  // that follow.
  QLocale::setDefault(before);
}

} // namespace
} // namespace velmora
