#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One element of an XML document read whole: its name as written (a
// namespace prefix included), the character data directly inside it (empty
// once it has child elements) and its child elements. Attributes, comments,
// processing instructions and CDATA sections are not kept.
struct S3XML {
  // Larger bodies are not read: no answer of the storage comes near.
  static constexpr std::size_t maximumSize = 64 * 1024 * 1024;
  // Deeper documents are not read: S3's answers are a few levels deep.
  static constexpr std::size_t maximumDepth = 64;
  // Documents of more elements are not read: a listing page holds at most a
  // thousand entries of a dozen elements, and a tree of tiny elements takes
  // some twenty-five times the bytes it was read from.
  static constexpr std::size_t maximumElements = 100'000;

  std::string name;
  std::string text;
  std::vector<S3XML> children;

  // The root element, or none when the bytes are not a well-formed document
  // within the limits (size, depth, elements). External entities are never
  // fetched and a document with a document type declaration is refused, so
  // no entity is expanded beyond the predefined ones and character references.
  static std::optional<S3XML> read(std::string_view bytes);

  // The text of the first child with exactly that name, untrimmed.
  std::optional<std::string> textOf(std::string_view childName) const;
  // Every child with exactly that name, in order.
  std::vector<const S3XML*> childrenNamed(std::string_view childName) const;

  bool operator==(const S3XML&) const = default;
};

} // namespace velmora
