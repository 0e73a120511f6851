#pragma once

#include "core/foundation/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// A failed system call: its name and errno. Reads "<operation> failed: <strerror>".
class FileSystemError : public Error {
public:
  FileSystemError(std::string operation, std::int32_t code);

  const std::string& operation() const noexcept { return operation_; }
  std::int32_t code() const noexcept { return code_; }
  bool operator==(const FileSystemError& other) const {
    return operation_ == other.operation_ && code_ == other.code_;
  }

private:
  std::string operation_;
  std::int32_t code_;
};

// The POSIX error number of an error: a FileSystemError's code, a
// std::system_error in the generic or system category, or that of the
// error it directly wraps (one level only); otherwise none.
std::optional<std::int32_t> posixCode(const std::exception_ptr& error);

} // namespace velmora
