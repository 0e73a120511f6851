/*
 * Makes this object Qt's handler for each given scheme for as long as it lives; the destructor
 * takes the handlers back, so none is left pointing at a destroyed object.
 */
#include "OpenedUrls.h"

#include <QDesktopServices>

namespace velmora::test {

OpenedUrls::OpenedUrls(const QStringList& schemes) : schemes_(schemes) {
  for (const auto& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedUrls::~OpenedUrls() {
  for (const auto& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace velmora::test
