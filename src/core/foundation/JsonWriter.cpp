/*
 * Turns a JsonValue tree into JSON text by recursive descent, appending to a string the caller
 * owns. Two paths share the escaping and container helpers. The stored form keeps members in the
 * order given and repairs bad UTF-8, while the request form sorts members, escapes slashes and
 * throws on bad UTF-8. No state outlives a call.
 */
#include "core/foundation/JsonWriter.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/Unicode.h"

#include <algorithm>

namespace velmora::JsonWriter {
namespace {

// Works byte by byte and adds no quotes. Bytes of a multi-byte UTF-8 character are all 0x80 or
// above, so they match no case and pass through unchanged.
void appendEscaped(std::string_view text, std::string& into, bool escapeSlash = false) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  for (char byte : text) {
    switch (byte) {
    case '\b':
      into += "\\b";
      break;
    case '\t':
      into += "\\t";
      break;
    case '\n':
      into += "\\n";
      break;
    case '\f':
      into += "\\f";
      break;
    case '\r':
      into += "\\r";
      break;
    case '"':
      into += "\\\"";
      break;
    case '\\':
      into += "\\\\";
      break;
    case '/':
      into += escapeSlash ? "\\/" : "/";
      break;
    default:
      if (static_cast<unsigned char>(byte) < 0x20) {
        into += "\\u00";
        into += hexDigits[byte >> 4];
        into += hexDigits[byte & 0xF];
      } else {
        into += byte;
      }
    }
  }
}

void newline(Form form, int depth, std::string& into) {
  // Depth counts only in pretty form, where depth 2 gives a line break and four spaces; hence the
  // request path can pass 0 at every level.
  if (form == Form::compact) return;
  into += '\n';
  into.append(static_cast<std::size_t>(2 * depth), ' ');
}

// Prints "[...]" or "{...}": nothing inside when empty, otherwise each item
// on its own line one level deeper in pretty form.
template <typename Items, typename PrintItem>
void writeContainer(const Items& items, char open, char close, Form form, int depth, std::string& into,
                    PrintItem printItem) {
  into += open;
  if (!items.empty()) {
    bool first = true;
    for (const auto& item : items) {
      if (!first) into += ',';
      first = false;
      newline(form, depth + 1, into);
      printItem(item);
    }
    newline(form, depth, into);
  }
  into += close;
}

void writeRequestString(std::string_view text, std::string& into) {
  // Checked before anything of this text is appended, though earlier parts of the body are already
  // in `into`.
  if (!Unicode::isValidUtf8(text)) throw WriteError("a text is not UTF-8");
  into += '"';
  appendEscaped(text, into, true);
  into += '"';
}

void writeRequestValue(const JsonValue& value, std::string& into) {
  switch (value.kind()) {
  case JsonValue::Kind::string:
    writeRequestString(value.stringText(), into);
    break;
  case JsonValue::Kind::array:
    writeContainer(value.elements(), '[', ']', Form::compact, 0, into,
                   [&](const JsonValue& element) { writeRequestValue(element, into); });
    break;
  case JsonValue::Kind::object: {
    // Sorting pointers leaves the const tree untouched and copies no subtrees. The stable sort
    // keeps members with equal keys in their given order, and all of them are written.
    std::vector<const JsonValue::Member*> members;
    for (const auto& member : value.members()) members.push_back(&member);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto* a, const auto* b) { return detail::utf8Less(a->key, b->key); });
    writeContainer(members, '{', '}', Form::compact, 0, into, [&](const JsonValue::Member* member) {
      writeRequestString(member->key, into);
      into += ':';
      writeRequestValue(member->value, into);
    });
    break;
  }
  // Only booleans, numbers and null get here. A kind holding text must have its own case above, or
  // it would be repaired instead of refused.
  default:
    write(value, Form::compact, 0, into);
  }
}

} // namespace

std::string requestBody(const JsonValue& value) {
  std::string body;
  // A WriteError discards the partial text, as `body` is local.
  writeRequestValue(value, body);
  return body;
}

void writeString(std::string_view text, std::string& into) {
  into += '"';
  // Stored files must read back: bytes that are not UTF-8 become U+FFFD.
  if (Unicode::isValidUtf8(text))
    appendEscaped(text, into);
  else
    appendEscaped(Unicode::repairUtf8(text), into);
  into += '"';
}

void write(const JsonValue& value, Form form, int indent, std::string& into) {
  switch (value.kind()) {
  case JsonValue::Kind::boolean:
    into += value.asBool() ? "true" : "false";
    break;
  case JsonValue::Kind::number:
    // Copied unchecked, so the tree's builder must supply valid JSON number text.
    into += value.numberText();
    break;
  case JsonValue::Kind::string:
    writeString(value.stringText(), into);
    break;
  case JsonValue::Kind::null:
    into += "null";
    break;
  case JsonValue::Kind::array:
    // Elements recurse at the depth writeContainer indented them to, so a nested closing bracket
    // lines up with the line that opened it.
    writeContainer(value.elements(), '[', ']', form, indent, into,
                   [&](const JsonValue& element) { write(element, form, indent + 1, into); });
    break;
  case JsonValue::Kind::object:
    writeContainer(value.members(), '{', '}', form, indent, into, [&](const JsonValue::Member& member) {
      writeString(member.key, into);
      into += form == Form::pretty ? ": " : ":";
      write(member.value, form, indent + 1, into);
    });
    break;
  }
}

} // namespace velmora::JsonWriter
