/*
 * Checks the rules that settings must meet, mostly by changing one value in otherwise valid
 * settings and comparing the text of the error. Validation stops at the first broken rule, so the
 * expected text also depends on the order of the rules. The storage rules are tested through their
 * own type as well, with the checks for endpoints, bucket names and prefixes called directly on
 * values at and just past their limits. The rest covers the path and URL helpers and how errors
 * are described and compared. Nothing here writes a file.
 */
#include "core/settings/SettingsValidation.h"
#include "core/settings/Settings.h"
#include "core/settings/SettingsError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velmora {
namespace {

using enum ModelProvider;

// A fixed home folder, so that the expected paths do not depend on who runs the tests.
const std::filesystem::path home = "/home/ann";

// The text of the first rule the settings break, or "valid".
std::string check(const std::function<void(Settings&)>& change) {
  // Starts from the defaults, which a test below shows to be valid, so whatever error comes back
  // is due to the change.
  Settings settings;
  change(settings);
  try {
    settings.validate(home);
    return "valid";
  } catch (const SettingsError& error) {
    // A wrong kind fails the test here, even when the text is the expected one.
    EXPECT_EQ(error.kind(), SettingsError::Kind::invalid);
    return error.description();
  }
}

TEST(SettingsValidationTest, DefaultSettingsAreValid) {
  EXPECT_EQ(check([](Settings&) {}), "valid");
}

TEST(SettingsValidationTest, EachRuleWithItsText) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    const char* text;
  };
  // Where a number has a limit, the cases sit right at it: a delay of -1 fails and 0 passes. Text
  // made of blanks, such as a space and a newline, counts as empty. A credit of -0.0 passes
  // because it equals zero, while NaN has to be refused expressly: it is not less than zero, so a
  // plain test for negative numbers would let it through.
  const Case cases[] = {
      {"interval", [](Settings& s) { s.intervalMinutes = 0; }, "interval_minutes must be at least 1"},
      {"delay", [](Settings& s) { s.requestDelayMs = -1; }, "request_delay_ms must be zero or more"},
      {"zero delay", [](Settings& s) { s.requestDelayMs = 0; }, "valid"},
      {"data dir ~", [](Settings& s) { s.dataDir = "~"; }, "valid"},
      {"data dir ~/x", [](Settings& s) { s.dataDir = "~/Recordings"; }, "valid"},
      {"data dir bare", [](Settings& s) { s.dataDir = "Recordings"; },
       "data_dir must be an absolute path or start with ~/"},
      {"data dir ~user", [](Settings& s) { s.dataDir = "~bob/x"; },
       "data_dir must be an absolute path or start with ~/"},
      {"data dir empty", [](Settings& s) { s.dataDir = ""; },
       "data_dir must be an absolute path or start with ~/"},
      {"engine", [](Settings& s) { s.transcription.engine = anthropic; },
       "transcription.engine must be a provider that transcribes"},
      {"model", [](Settings& s) { s.transcription.model = " \n"; }, "transcription.model must not be empty"},
      {"local model", [](Settings& s) { s.transcription.localModel = ""; },
       "transcription.local_model must not be empty"},
      {"low credit zero", [](Settings& s) { s.transcription.lowCreditHours = 0; }, "valid"},
      {"low credit -0", [](Settings& s) { s.transcription.lowCreditHours = -0.0; }, "valid"},
      {"low credit negative", [](Settings& s) { s.transcription.lowCreditHours = -0.1; },
       "transcription.low_credit_hours must be zero or more"},
      {"low credit NaN", [](Settings& s) { s.transcription.lowCreditHours = std::nan(""); },
       "transcription.low_credit_hours must be zero or more"},
      {"low credit infinite",
       [](Settings& s) { s.transcription.lowCreditHours = std::numeric_limits<double>::infinity(); },
       "transcription.low_credit_hours must be zero or more"},
      {"attempts", [](Settings& s) { s.transcription.maxAttempts = 0; },
       "transcription.max_attempts must be at least 1"},
      {"blank key term even when disabled",
       [](Settings& s) {
         // Turning transcription off does not skip its rules, unlike the storage rules, which wait
         // until storage is enabled.
         s.transcription.enabled = false;
         s.transcription.keyterms = {"Velmora", " "};
       },
       "transcription.keyterms must not contain empty terms"},
      {"cleanup provider",
       [](Settings& s) {
         // The model name is filled in, so that the provider is the only thing wrong. The cases
         // with an empty or blank name do the reverse and use a provider that is accepted.
         s.processing.cleanupModel = ModelChoice{elevenlabs, "m"};
       },
       "processing.cleanup_model.provider must be a provider that generates text"},
      {"cleanup model",
       [](Settings& s) {
         s.processing.cleanupModel = ModelChoice{openai, ""};
       },
       "processing.cleanup_model.model must not be empty"},
      {"summary model blank",
       [](Settings& s) {
         s.processing.summaryModel = ModelChoice{openai, "  "};
       },
       "processing.summary_model.model must not be empty"},
      {"summary provider",
       [](Settings& s) {
         s.processing.summaryModel = ModelChoice{elevenlabs, "m"};
       },
       "processing.summary_model.provider must be a provider that generates text"},
      {"processing attempts", [](Settings& s) { s.processing.maxAttempts = 0; },
       "processing.max_attempts must be at least 1"},
      {"local base with path", [](Settings& s) { s.processing.localBase = "http://localhost:1234/v1"; },
       "valid"},
      {"local base without scheme", [](Settings& s) { s.processing.localBase = "localhost:1234"; },
       "processing.local_base must be an http or https URL"},
      {"local base with query", [](Settings& s) { s.processing.localBase = "http://localhost:1234?x"; },
       "processing.local_base must be an http or https URL"},
      {"local base with fragment", [](Settings& s) { s.processing.localBase = "http://localhost:1234#"; },
       "processing.local_base must be an http or https URL"},
      {"storage checked last", [](Settings& s) { s.storage.enabled = true; },
       "storage.endpoint must be an https URL (http only for localhost), without a path"},
  };
  // The name is printed with a mismatch, since several cases expect the same text.
  for (const auto& c : cases) EXPECT_EQ(check(c.change), c.text) << c.name;
}

TEST(SettingsValidationTest, LanguageCodes) {
  // Two or three letters pass in either case.
  for (const char* code : {"cs", "EN", "deu", "Fil"})
    EXPECT_EQ(check([&](Settings& s) { s.transcription.language = code; }), "valid") << code;
  // The last code has two letters, but they are not ASCII. The empty string fails too, although
  // having no language at all is valid, as the check after this loop shows: empty and absent are
  // different things.
  for (const char* code : {"c", "en-US", "e1", "English", "", "čč"})
    EXPECT_EQ(check([&](Settings& s) { s.transcription.language = code; }),
              "transcription.language must be an ISO 639-1 or 639-3 code, or \"auto\"")
        << code;
  EXPECT_EQ(check([](Settings& s) { s.transcription.language.reset(); }), "valid");
}

TEST(SettingsValidationTest, RulesRunInOrder) {
  // Breaks rules from several groups at once. Only the interval is reported, so moving its check
  // behind one of the others would change the text that a user sees first.
  auto everythingWrong = [](Settings& s) {
    s.intervalMinutes = 0;
    s.requestDelayMs = -5;
    s.dataDir = "";
    s.transcription.model = "";
    s.processing.maxAttempts = 0;
    s.storage.enabled = true;
  };
  EXPECT_EQ(check(everythingWrong), "interval_minutes must be at least 1");
  // Both values are wrong; the summary model is reported because it is checked before the local
  // base.
  EXPECT_EQ(check([](Settings& s) {
              s.processing.summaryModel = ModelChoice{openai, " "};
              s.processing.localBase = "nope";
            }),
            "processing.summary_model.model must not be empty");
}

TEST(StorageValidationTest, StorageRulesApplyOnlyWhenEnabled) {
  // The values go by position: enabled, endpoint, region, bucket, prefix and a last flag. A prefix
  // of // breaks the prefix rule, yet it passes here because the first value is false. Reordering
  // the fields would change what this line and the next assignment mean.
  StorageSettings storage{false, "", "", "", "//", true};
  EXPECT_NO_THROW(storage.validate());

  storage = {true, "https://s3.test", "auto", "bucket", "velmora/", true};
  EXPECT_NO_THROW(storage.validate());
  // Each call changes a fresh copy of the valid storage, so one broken value does not carry over
  // into the next check. The word valid is wrapped in std::string because all returns of a lambda
  // must deduce the same type.
  auto failure = [&](auto change) {
    auto broken = storage;
    change(broken);
    try {
      broken.validate();
    } catch (const SettingsError& error) {
      return error.description();
    }
    return std::string("valid");
  };
  EXPECT_EQ(failure([](StorageSettings& s) { s.region = "eu west"; }),
            "storage.region must be letters, digits and dashes, such as auto");
  EXPECT_EQ(failure([](StorageSettings& s) { s.region = ""; }),
            "storage.region must be letters, digits and dashes, such as auto");
  // An underscore passes as well, while the space above does not.
  EXPECT_EQ(failure([](StorageSettings& s) { s.region = "eu_west-1"; }), "valid");
  EXPECT_EQ(failure([](StorageSettings& s) { s.bucket = "Bucket"; }),
            "storage.bucket must be 3 to 63 lower-case letters, digits, dots and dashes");
  EXPECT_EQ(failure([](StorageSettings& s) { s.prefix = "velmora"; }),
            "storage.prefix must be empty or a folder ending in /, without // or ..");
}

TEST(StorageValidationTest, Endpoints) {
  for (const char* text : {"https://s3.test", "https://s3.test:9000/", "HTTPS://S3.TEST",
                           "http://LOCALHOST:7480", "http://127.0.0.1:7480/", "http://[::1]:7480"})
    EXPECT_TRUE(StorageSettings::isEndpoint(text)) << text;
  // A bare ? or # is refused even with nothing behind it, and so are user names, paths and a
  // missing host. White space is not trimmed: a leading space or a trailing no-break space makes
  // the text invalid.
  for (const char* text :
       {"", "http://s3.test", "ftp://s3.test", "https://s3.test/bucket", "https://user@s3.test",
        "https://u:p@s3.test", "https://s3.test?", "https://s3.test#", "https://s3.test/?a=b",
        " https://s3.test", "https://s3.test\u00A0", "https://", "s3.test", "https:///path"})
    EXPECT_FALSE(StorageSettings::isEndpoint(text)) << text;
}

TEST(StorageValidationTest, BucketNames) {
  // Three characters is the shortest name and 63 the longest; 2 and 64 fail below. A name may
  // start with a digit, but a dash may stand neither first nor last.
  for (const std::string& text :
       {std::string("abc"), std::string("my.bucket-1"), std::string("0ab"), std::string(63, 'a')})
    EXPECT_TRUE(StorageSettings::isBucketName(text)) << text;
  for (const std::string& text :
       {std::string("ab"), std::string("Abc"), std::string("-abc"), std::string("abc-"), std::string("ab_c"),
        std::string(64, 'a'), std::string("ab c")})
    EXPECT_FALSE(StorageSettings::isBucketName(text)) << text;
}

TEST(StorageValidationTest, Prefixes) {
  // The closing slash counts towards the length: 511 letters and a slash make 512, which passes,
  // while 512 letters and a slash make 513, which fails below. The empty prefix is valid, but a
  // lone slash is not.
  for (const std::string& text :
       {std::string(""), std::string("velmora/"), std::string("a/b/"), std::string(511, 'a') + "/"})
    EXPECT_TRUE(StorageSettings::isPrefix(text)) << text;
  for (const std::string& text :
       {std::string("velmora"), std::string("/velmora/"), std::string("a//b/"), std::string("a/./"),
        std::string("../"), std::string("a b/"), std::string("a\\b/"), std::string("/"), std::string("ä/"),
        std::string(512, 'a') + "/"})
    EXPECT_FALSE(StorageSettings::isPrefix(text)) << text;
}

TEST(SettingsHelpersTest, HttpUrls) {
  // Looser than the endpoint check: user names, paths and plain http to other hosts are allowed. A
  // query, a fragment, white space or a missing host is still refused.
  for (const char* text : {"http://localhost:1234", "https://u:p@host:1/path/v1", "HTTP://host"})
    EXPECT_TRUE(isHTTPURL(text)) << text;
  for (const char* text : {"", "localhost:1234", "ftp://host", "http://", "http:///x", "http://host?x",
                           "http://host/#", "http://ho st", "http://host/\n"})
    EXPECT_FALSE(isHTTPURL(text)) << text;
}

TEST(SettingsHelpersTest, ExpandTildeAndTrimSlashes) {
  // Only a ~ that stands alone or before a slash at the start is replaced. Another user's ~bob and
  // a ~ further in stay as they are, and trailing slashes go, whether they come from the path or
  // from the home folder.
  EXPECT_EQ(expandTilde("~", home), "/home/ann");
  EXPECT_EQ(expandTilde("~", "/home/ann/"), "/home/ann");
  EXPECT_EQ(expandTilde("~/Velmora", home), "/home/ann/Velmora");
  EXPECT_EQ(expandTilde("~/Velmora/", home), "/home/ann/Velmora");
  EXPECT_EQ(expandTilde("~/", home), "/home/ann");
  EXPECT_EQ(expandTilde("~bob/x", home), "~bob/x");
  EXPECT_EQ(expandTilde("/srv/x", home), "/srv/x");
  EXPECT_EQ(expandTilde("x/~/y", home), "x/~/y");

  EXPECT_EQ(trimTrailingSlashes("https://a/b///"), "https://a/b");
  // The root folder becomes an empty string, so a caller that passes a path has to be ready for
  // that.
  EXPECT_EQ(trimTrailingSlashes("/"), "");
  EXPECT_EQ(trimTrailingSlashes("///"), "");
  EXPECT_EQ(trimTrailingSlashes("a/b"), "a/b");
}

TEST(SettingsHelpersTest, ProtectedLocations) {
  // Dot segments are resolved before the comparison: Velmora/../Documents/x counts as Documents,
  // and Documents/../Velmora does not. Whole path components are compared, so DocumentsArchive is
  // no match, and neither is the Documents folder of another home. Library itself is free; only
  // certain folders below it are protected.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/home/ann/Documents", "Documents"},
      {"/home/ann/Documents/Velmora", "Documents"},
      {"/home/ann/Desktop/x", "Desktop"},
      {"/home/ann/Downloads", "Downloads"},
      {"/home/ann/Library/Mobile Documents/com~apple~CloudDocs/deep/x", "iCloud Drive"},
      {"/home/ann/Library/CloudStorage/Drive", "a cloud storage folder"},
      {"/home/ann/Velmora/../Documents/x", "Documents"},
      {"/home/ann/./Desktop", "Desktop"},
      {"/home/ann", std::nullopt},
      {"/home/ann/DocumentsArchive", std::nullopt},
      {"/home/ann/Documents/../Velmora", std::nullopt},
      {"/home/bob/Documents", std::nullopt},
      {"/home/ann/Library", std::nullopt},
  };
  for (const auto& [location, name] : cases) EXPECT_EQ(protectedLocation(location, home), name) << location;
}

TEST(SettingsErrorTest, DescriptionsAndEquality) {
  EXPECT_EQ(SettingsError::unreadable("/x/settings.json", "not found").description(),
            "cannot read settings file /x/settings.json: not found");
  EXPECT_EQ(SettingsError::invalidFile("/x/settings.json", "invalid JSON").description(),
            "invalid settings file /x/settings.json: invalid JSON");
  EXPECT_EQ(SettingsError::invalid("a").description(), "a");
  EXPECT_EQ(SettingsError::invalidEnvironment("b").description(), "b");
  EXPECT_EQ(SettingsError::invalid("a"), SettingsError::invalid("a"));
  // The kind takes part in the comparison, so two errors with the same text are still unequal if
  // their kinds differ. Tests that compare whole errors rely on this.
  EXPECT_FALSE(SettingsError::invalid("a") == SettingsError::invalidEnvironment("a"));
}

} // namespace
} // namespace velmora
