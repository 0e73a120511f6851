#pragma once

#include "core/bucket/BucketKeyStore.h"
#include "core/settings/Config.h"

#include "../s3/S3TestSupport.h"

#include <filesystem>
#include <string>

namespace velmora::test {

// Turns the storage on in `config`, in the folder `prefix` of the server's
// bucket, with the server's key stored as the user would store it.
inline void useStorage(Config& config, const S3Server& server, const std::string& prefix) {
  config.settings.storage.enabled = true;
  config.settings.storage.endpoint = server.endpoint;
  config.settings.storage.region = server.region;
  config.settings.storage.bucket = server.bucket;
  config.settings.storage.prefix = prefix;
  std::filesystem::create_directories(config.paths.appSupport);
  BucketKeyStore(config).save(S3Credentials(server.accessKey, server.secretKey));
}

} // namespace velmora::test
