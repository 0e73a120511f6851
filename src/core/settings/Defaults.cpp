/*
 * Takes the update base and download page from build-time macros, each empty when not defined.
 */
#include "core/settings/Defaults.h"

#ifndef VELMORA_UPDATE_BASE
#define VELMORA_UPDATE_BASE ""
#endif
#ifndef VELMORA_DOWNLOAD_PAGE
#define VELMORA_DOWNLOAD_PAGE ""
#endif

namespace velmora::Defaults {

const std::string_view updateBase = VELMORA_UPDATE_BASE;
const std::string_view downloadPage = VELMORA_DOWNLOAD_PAGE;

} // namespace velmora::Defaults
