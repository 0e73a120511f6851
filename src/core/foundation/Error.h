#pragma once

#include <exception>
#include <optional>
#include <string>

namespace velmora {

enum class Outcome : int;

// Base of every error the system throws. The description is the short
// lower-case text of the error, fixed when the error is made.
class Error : public std::exception {
public:
  explicit Error(std::string description) : description_(std::move(description)) {}

  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // The outcome this error stands for, or none when it does not decide.
  virtual std::optional<Outcome> outcome() const { return std::nullopt; }
  // The error this one wraps, or null.
  virtual std::exception_ptr underlyingError() const { return nullptr; }

private:
  std::string description_;
};

// The text form of any error: a velmora::Error's description, a standard
// exception's what(), or "unknown error".
std::string describeError(const std::exception_ptr& error);

} // namespace velmora
