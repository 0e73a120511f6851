/*
 * Derives an inbox file's names and identifiers from its key through BucketInbox; the ID takes in
 * the etag too, the key hash does not.
 */
#include "core/bucket/InboxObject.h"

#include "core/bucket/BucketInbox.h"

namespace velmora {

std::string_view InboxObject::name() const { return BucketInbox::name(key); }

std::string_view InboxObject::fileExtension() const { return BucketInbox::fileExtension(key); }

std::string InboxObject::id() const { return BucketInbox::id(key, file.etag); }

std::string InboxObject::keyHash() const { return BucketInbox::keyHash(key); }

} // namespace velmora
