#pragma once

#include <string>
#include <vector>

namespace velmora {

// One name/value pair of a form body or of a URL query.
struct FormField {
  std::string name;
  std::string value;

  // The application/x-www-form-urlencoded text of the fields, in order.
  static std::string urlEncoded(const std::vector<FormField>& fields);

  bool operator==(const FormField&) const = default;
};

} // namespace velmora
