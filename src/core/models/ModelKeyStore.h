#pragma once

#include "core/foundation/APIKey.h"
#include "core/foundation/Error.h"
#include "core/settings/ModelProvider.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Config;

// Where a loaded key came from.
enum class KeySource { file, environment };

// "key file" or "ELEVEN_LABS_API_KEY environment variable".
std::string_view description(KeySource source);

struct StoredKey {
  APIKey key;
  KeySource source;
  bool operator==(const StoredKey&) const = default;
};

// Why a provider's key file could not be read, written or deleted. It names
// the file, never its path, its content or the key.
class ModelKeyStoreError : public Error {
public:
  enum class Kind { invalidKey, notText, io, notNeeded };

  static ModelKeyStoreError invalidKey(std::string file, APIKey::ParseError::Kind reason);
  static ModelKeyStoreError notText(std::string file);
  // The store always gives the message "read or write failed".
  static ModelKeyStoreError io(std::string file);
  static ModelKeyStoreError notNeeded(ModelProvider provider);

  Kind kind() const { return kind_; }
  // The file's name, e.g. "openai.key"; empty for notNeeded.
  const std::string& file() const { return file_; }

  bool operator==(const ModelKeyStoreError& other) const {
    return kind_ == other.kind_ && file_ == other.file_ && description() == other.description();
  }

private:
  ModelKeyStoreError(Kind kind, std::string file, std::string description)
      : Error(std::move(description)), kind_(kind), file_(std::move(file)) {}
  Kind kind_;
  std::string file_;
};

// The only reader and writer of the providers' key files ("<provider>.key"
// in the application-support folder, mode 0600, the key and one line feed).
// An ElevenLabs key from the environment takes the place of its file when
// keys are loaded. Keeps nothing in memory: every load reads the file anew.
class ModelKeyStore {
public:
  explicit ModelKeyStore(const Config& config);
  ModelKeyStore(std::filesystem::path directory, std::optional<APIKey> elevenLabsEnvironmentKey)
      : directory_(std::move(directory)), elevenLabsEnvironmentKey_(std::move(elevenLabsEnvironmentKey)) {}

  // The provider's key file; none for a provider that needs no key.
  std::optional<std::filesystem::path> url(ModelProvider provider) const;
  // The environment key for ElevenLabs when set, else the file's key.
  std::optional<StoredKey> load(ModelProvider provider) const;
  // The key in the provider's file; none when there is no file.
  std::optional<APIKey> loadFile(ModelProvider provider) const;
  // Replaces the provider's file; fails with notNeeded for the local server.
  void save(const APIKey& key, ModelProvider provider) const;
  // Whether a file was deleted.
  bool remove(ModelProvider provider) const;
  // The providers with a usable key, in case order; unreadable ones left out.
  std::vector<ModelProvider> providersWithKey() const;

  // Whether the environment key is set, never the key.
  std::string description() const;
  friend void PrintTo(const ModelKeyStore& store, std::ostream* stream);

private:
  std::filesystem::path directory_;
  std::optional<APIKey> elevenLabsEnvironmentKey_;
};

} // namespace velmora
