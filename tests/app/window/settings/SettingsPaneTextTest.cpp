/*
 * Pins down how values become text for the user and how typed text becomes values again: numbers
 * per locale, model labels and search results, and the archive folder as it is stored. Each call
 * gets its whole input as arguments, so the tests share no state and can run in any order. Text
 * that cannot be read gives std::nullopt, and a refused folder gives a sentence instead of a path.
 */
#include "app/window/settings/ArchiveFolderChoice.h"
#include "app/window/settings/ModelPickerText.h"
#include "app/window/settings/SettingsNumber.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace velmora {
namespace {

TEST(SettingsNumberTest, WholeNumbersShowWithoutGroupingAndReadOnlyWhenWhole) {
  // These locales group thousands differently, so a grouped 1500 would come out as "1,500" or
  // "1.500" in some of them and fail.
  for (const auto* name : {"en_US", "de_DE", "fr_FR"}) {
    SCOPED_TRACE(name);
    const QLocale locale(name);
    EXPECT_EQ(SettingsNumber::whole(1500, locale), "1500");
    EXPECT_EQ(SettingsNumber::whole(-3, locale), "-3");
    EXPECT_EQ(SettingsNumber::parseWhole("500", locale), 500);
    EXPECT_EQ(SettingsNumber::parseWhole(" 0 ", locale), 0);
    // "1.5" is a decimal in en_US but holds the group separator in de_DE, and "1,5" the other way
    // round. Both are refused everywhere, so neither is ever read as 15.
    for (const auto* refused : {"", "abc", "1.5", "1,5", "12x"})
      EXPECT_EQ(SettingsNumber::parseWhole(refused, locale), std::nullopt) << refused;
  }
}

TEST(SettingsNumberTest, HoursShowAtMostOneDecimalInTheLocalesOwnSeparator) {
  const QLocale english("en_US");
  const QLocale german("de_DE");
  EXPECT_EQ(SettingsNumber::hours(2, english), "2");
  EXPECT_EQ(SettingsNumber::hours(1.5, english), "1.5");
  EXPECT_EQ(SettingsNumber::hours(1.5, german), "1,5");
  EXPECT_EQ(SettingsNumber::hours(0, german), "0");
  // 2.04 rounds to 2.0 at one decimal, and the zero decimal is then dropped.
  EXPECT_EQ(SettingsNumber::hours(2.04, english), "2");
  EXPECT_EQ(SettingsNumber::parseHours("1,5", german), 1.5);
  EXPECT_EQ(SettingsNumber::parseHours("1.5", english), 1.5);
  EXPECT_EQ(SettingsNumber::parseHours("-2", english), -2.0) << "the validation refuses it on Save";
  // A floating-point parser may take "inf" and "nan" as numbers, so they need a refusal of their
  // own.
  for (const auto* refused : {"", "hours", "inf", "nan"})
    EXPECT_EQ(SettingsNumber::parseHours(refused, english), std::nullopt) << refused;
}

TEST(ModelPickerTextTest, LabelsShowAnOwnNameWithTheIdAndMarkATextTheListLacks) {
  // The last three have a name equal to the ID, an empty name and no name at all; each falls back
  // to the bare ID.
  const std::vector<ModelInfo> models{{"gpt-5", "GPT-5"}, {"qwen", "qwen"}, {"gemma", ""}, {"m"}};
  EXPECT_EQ(ModelPickerText::label(models[0]), "GPT-5 (gpt-5)");
  for (std::size_t index = 1; index < models.size(); ++index)
    EXPECT_EQ(ModelPickerText::label(models[index]), models[index].id);

  EXPECT_EQ(ModelPickerText::selectedLabel("", models), "Choose a model");
  EXPECT_EQ(ModelPickerText::selectedLabel("gpt-5", models), "GPT-5");
  EXPECT_EQ(ModelPickerText::selectedLabel("gemma", models), "gemma");
  EXPECT_EQ(ModelPickerText::selectedLabel("mistral", models), "mistral (not in the list)");
}

TEST(ModelPickerTextTest, TheSearchKeepsTheListsOrderAndABlankQueryFindsAll) {
  const std::vector<ModelInfo> models{
      {"gpt-5-mini", "GPT-5 mini"}, {"claude", "Claude Sonnet"}, {"gpt-4o", std::nullopt}};
  const auto ids = [&](const std::string& query) {
    std::vector<std::string> found;
    for (const auto& model : ModelPickerText::matches(models, query)) found.push_back(model.id);
    return found;
  };
  EXPECT_EQ(ids("   "), (std::vector<std::string>{"gpt-5-mini", "claude", "gpt-4o"}));
  EXPECT_EQ(ids("GPT"), (std::vector<std::string>{"gpt-5-mini", "gpt-4o"}));
  // The query is split at blanks and every word must occur, in whatever order: "gpt-5-mini" holds
  // both words, while "gpt-4o" lacks "mini".
  EXPECT_EQ(ids(" mini  gpt "), (std::vector<std::string>{"gpt-5-mini"}));
  EXPECT_EQ(ids("sonnet"), (std::vector<std::string>{"claude"}));
  EXPECT_TRUE(ids("llama").empty());
}

TEST(ArchiveFolderChoiceTest, FoldersBelowHomeAreWrittenFromTildeAndProtectedPlacesAreRefused) {
  const std::filesystem::path home = "/home/ana";
  struct Case {
    const char* folder;
    const char* stored;
  };
  // The prefix is compared by whole path components, so /home/anabel is not below /home/ana. The
  // home folder itself stays absolute, and ".." and a trailing slash are resolved before the tilde
  // is put in.
  for (const auto& [folder, stored] :
       {Case{"/home/ana/Archive", "~/Archive"}, Case{"/home/ana/a/b/", "~/a/b"},
        Case{"/home/ana", "/home/ana"}, Case{"/home/anabel/x", "/home/anabel/x"},
        Case{"/media/disk/velmora", "/media/disk/velmora"}, Case{"/home/ana/x/../Archive", "~/Archive"}}) {
    SCOPED_TRACE(folder);
    const auto chosen = ArchiveFolderChoice::choose(folder, home);
    // An assertion that ends the test here keeps std::get from throwing on the other alternative.
    ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
    EXPECT_EQ(std::get<std::string>(chosen), stored);
  }
  // The second member of Case now holds the protected place that the sentence names, which is the
  // top folder even when the choice lies deeper.
  for (const auto& [folder, place] :
       {Case{"/home/ana/Documents", "Documents"}, Case{"/home/ana/Documents/v", "Documents"},
        Case{"/home/ana/Downloads/x", "Downloads"}}) {
    SCOPED_TRACE(folder);
    const auto chosen = ArchiveFolderChoice::choose(folder, home);
    ASSERT_TRUE(std::holds_alternative<ArchiveFolderChoice::Refused>(chosen));
    EXPECT_EQ(std::get<ArchiveFolderChoice::Refused>(chosen).sentence,
              std::string("The archive folder cannot be inside ") + place + "; choose another folder");
  }
}

} // namespace
} // namespace velmora
