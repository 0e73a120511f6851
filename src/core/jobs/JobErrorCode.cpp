/*
 * Picks the log text for an error by rethrowing it and matching its type: three known types give
 * their description, anything else only its type name.
 */
#include "core/jobs/JobErrorCode.h"

#include "core/archive/ArchiveError.h"
#include "core/audio/AudioDecodeError.h"
#include "core/foundation/FileSystemError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace velmora {

namespace {

// The thrown type's name as written in the code, without our namespace.
std::string currentExceptionTypeName() {
  // Gives a type only while an exception is being handled, so this function has to be called from
  // inside a catch block.
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown error";
  int status = 0;
  // The demangled name is allocated with malloc, hence free as the deleter; if demangling fails,
  // the raw type name is used.
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type->name();
  constexpr std::string_view ours = "velmora::";
  if (name.starts_with(ours)) name.erase(0, ours.size());
  return name;
}

} // namespace

std::string jobErrorCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ArchiveError& failure) {
    return failure.description();
  } catch (const FileSystemError& failure) {
    return failure.description();
  } catch (const AudioDecodeError& failure) {
    return failure.description();
  } catch (...) {
    return currentExceptionTypeName();
  }
}

} // namespace velmora
