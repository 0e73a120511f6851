/*
 * Ties each provider to one key file in a directory and moves keys between that file and the
 * callers, with KeyStore doing the file work. Paths come from url(), so a provider without a key
 * file name is settled there: loading finds nothing, removing reports false and saving throws. A
 * KeyStoreError is rethrown as a ModelKeyStoreError that carries the bare file name. The
 * environment key takes effect in load(), not in loadFile(), save() or remove().
 */
#include "core/models/ModelKeyStore.h"

#include "core/models/KeyStore.h"
#include "core/settings/Config.h"

#include <ostream>

namespace velmora {

namespace {

constexpr std::string_view ioMessage = "read or write failed";

// Called only after url() has given a path for the same provider, so the name exists there and the
// fallback just yields a plain string.
std::string fileName(ModelProvider provider) { return keyFileName(provider).value_or(""); }

} // namespace

std::string_view description(KeySource source) {
  return source == KeySource::file ? "key file" : "ELEVEN_LABS_API_KEY environment variable";
}

ModelKeyStoreError ModelKeyStoreError::invalidKey(std::string file, APIKey::ParseError::Kind reason) {
  // The text is built first because the return statement moves `file` away. For "openai.key" it
  // starts with "openai.key: ".
  auto text = file + ": " + APIKey::ParseError(reason).description();
  return ModelKeyStoreError(Kind::invalidKey, std::move(file), std::move(text));
}

ModelKeyStoreError ModelKeyStoreError::notText(std::string file) {
  auto text = file + ": not UTF-8 text";
  return ModelKeyStoreError(Kind::notText, std::move(file), std::move(text));
}

ModelKeyStoreError ModelKeyStoreError::io(std::string file) {
  auto text = file + ": " + std::string(ioMessage);
  return ModelKeyStoreError(Kind::io, std::move(file), std::move(text));
}

ModelKeyStoreError ModelKeyStoreError::notNeeded(ModelProvider provider) {
  return ModelKeyStoreError(Kind::notNeeded, "", std::string(displayName(provider)) + " takes no API key");
}

ModelKeyStore::ModelKeyStore(const Config& config)
    : ModelKeyStore(config.paths.appSupport, config.elevenLabsEnvKey) {}

std::optional<std::filesystem::path> ModelKeyStore::url(ModelProvider provider) const {
  const auto name = keyFileName(provider);
  if (!name) return std::nullopt;
  return directory_ / *name;
}

std::optional<StoredKey> ModelKeyStore::load(ModelProvider provider) const {
  // Tested before the file, so the environment key wins even when the file is missing or
  // unreadable.
  if (provider == ModelProvider::elevenlabs && elevenLabsEnvironmentKey_)
    return StoredKey{*elevenLabsEnvironmentKey_, KeySource::environment};
  auto key = loadFile(provider);
  if (!key) return std::nullopt;
  return StoredKey{std::move(*key), KeySource::file};
}

std::optional<APIKey> ModelKeyStore::loadFile(ModelProvider provider) const {
  const auto file = url(provider);
  if (!file) return std::nullopt;
  try {
    return KeyStore(*file).load();
  } catch (const KeyStoreError& error) {
    switch (error.kind()) {
    case KeyStoreError::Kind::invalidKey:
      throw ModelKeyStoreError::invalidKey(fileName(provider), error.reason());
    case KeyStoreError::Kind::notText:
      throw ModelKeyStoreError::notText(fileName(provider));
    // Leaves the switch for the throw after it, which also covers a kind the switch does not list.
    case KeyStoreError::Kind::io:
      break;
    }
    throw ModelKeyStoreError::io(fileName(provider));
  }
}

void ModelKeyStore::save(const APIKey& key, ModelProvider provider) const {
  const auto file = url(provider);
  if (!file) throw ModelKeyStoreError::notNeeded(provider);
  try {
    KeyStore(*file).save(key);
  } catch (const KeyStoreError&) {
    // Unlike loadFile(), saving does not tell the kinds apart: each KeyStoreError reaches the
    // caller as io.
    throw ModelKeyStoreError::io(fileName(provider));
  }
}

bool ModelKeyStore::remove(ModelProvider provider) const {
  const auto file = url(provider);
  if (!file) return false;
  try {
    return KeyStore(*file).remove();
  } catch (const KeyStoreError&) {
    throw ModelKeyStoreError::io(fileName(provider));
  }
}

std::vector<ModelProvider> ModelKeyStore::providersWithKey() const {
  std::vector<ModelProvider> providers;
  for (const auto provider : allModelProviders) {
    // The try sits inside the loop, so one provider's bad file costs that entry alone and the
    // others are still checked.
    try {
      if (load(provider)) providers.push_back(provider);
    } catch (const ModelKeyStoreError&) {
      // An unreadable key is no usable key.
    }
  }
  return providers;
}

std::string ModelKeyStore::description() const {
  return std::string("ModelKeyStore(ElevenLabs environment override: ") +
         (elevenLabsEnvironmentKey_ ? "true" : "false") + ")";
}

void PrintTo(const ModelKeyStore& store, std::ostream* stream) { *stream << store.description(); }

} // namespace velmora
