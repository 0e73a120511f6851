/*
 * Joins a command into one readable line, such as "/bin/ls -l /tmp".
 */
#include "core/foundation/ProcessCommand.h"

namespace velmora {

std::string ProcessCommand::description() const {
  std::string text = executable.string();
  for (const auto& argument : arguments) text += " " + argument;
  return text;
}

} // namespace velmora
