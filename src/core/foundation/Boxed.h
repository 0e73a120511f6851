#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace velmora {

// An optional value kept in its own allocation, with the part of the
// interface of std::optional that records use: an absent one costs its
// owner a pointer where an optional would hold the whole value. For the
// large entries of a record that most records lack, when thousands of
// records stay in memory. Copies are deep, and a const box gives only const
// access to its value.
template <typename T> class Boxed {
public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(std::optional<T> value) {
    if (value) value_ = std::make_unique<T>(std::move(*value));
  }
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  ~Boxed() = default;

  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  // A value, an optional or nullopt is assigned through the constructors.
  Boxed& operator=(Boxed&&) noexcept = default;

  void reset() { value_.reset(); }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  // The value as an optional of its own, for code that keeps one.
  std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const Boxed& left, const Boxed& right) {
    return left.value_ && right.value_ ? *left.value_ == *right.value_ : left.value_ == right.value_;
  }
  friend bool operator==(const Boxed& box, std::nullopt_t) { return !box.value_; }
  friend bool operator==(const Boxed& box, const T& value) { return box.value_ && *box.value_ == value; }

private:
  std::unique_ptr<T> value_;
};

} // namespace velmora
