#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// An ordered header list in which no two names are equal without regard to
// case: every change goes through set(), which keeps that true.
class HTTPHeaders {
public:
  struct Field {
    std::string name;
    std::string value;
    bool operator==(const Field&) const = default;
  };

  HTTPHeaders() = default;
  // Assigns each pair in order, so a repeated name replaces the earlier pair
  // in its position.
  HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> pairs);

  // The fields of an answer in the order they arrived. A repeated name adds
  // its value to the first field of that name, joined by ", " as HTTP
  // allows. Linear in the number of fields, however many names repeat.
  static HTTPHeaders received(std::vector<Field> fields);

  const std::vector<Field>& fields() const { return fields_; }
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }

  // The value of the first field whose name matches without regard to case.
  std::optional<std::string> value(std::string_view name) const;
  // Replaces a matching field in place (taking the new name's case), appends
  // a new one, or with no value removes every matching field.
  void set(std::string_view name, std::optional<std::string> value);

  bool operator==(const HTTPHeaders&) const = default;

private:
  std::vector<Field> fields_;
};

} // namespace velmora
