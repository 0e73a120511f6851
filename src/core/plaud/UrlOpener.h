#pragma once

#include <string>

namespace velmora {

// Opens an address in the user's browser. The application supplies the
// desktop's opener; a browser that does not open shows only as a login that
// runs into its time-out.
class UrlOpener {
public:
  virtual ~UrlOpener() = default;
  virtual void open(const std::string& url) = 0;
};

} // namespace velmora
