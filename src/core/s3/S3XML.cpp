/*
 * Parses a whole XML document into a tree of elements with expat. `read` registers a TreeBuilder
 * as the parser's user data, and the static callbacks cast it back to pass the events on. Open
 * elements wait on a stack; an end tag moves the finished element into its parent, or into the
 * root when none is left open. The tree is handed out only once expat has accepted the document to
 * its end, so a refused or malformed one gives none.
 */
#include "core/s3/S3XML.h"

#include <expat.h>

#include <memory>

namespace velmora {

namespace {

// Builds the element tree from the parser's events.
class TreeBuilder {
public:
  explicit TreeBuilder(XML_Parser parser) : parser_(parser) {}

  std::optional<S3XML> takeRoot() { return std::move(root_); }

  static void onStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<TreeBuilder*>(self)->start(name);
  }
  static void onEnd(void* self, const XML_Char*) { static_cast<TreeBuilder*>(self)->end(); }
  static void onCharacters(void* self, const XML_Char* data, int length) {
    static_cast<TreeBuilder*>(self)->characters(std::string_view(data, static_cast<std::size_t>(length)));
  }
  static void onCdataStart(void* self) { static_cast<TreeBuilder*>(self)->inCdata_ = true; }
  static void onCdataEnd(void* self) { static_cast<TreeBuilder*>(self)->inCdata_ = false; }
  static void onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<TreeBuilder*>(self)->refuse();
  }
  static int onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                              const XML_Char*) {
    // This status fails the parse instead of skipping the entity.
    return XML_STATUS_ERROR;
  }

private:
  void start(const XML_Char* name) {
    if (stopped_) return;
    // Tested before the push: 64 nested elements are accepted and the 65th is refused.
    if (open_.size() >= S3XML::maximumDepth || ++elements_ > S3XML::maximumElements) return refuse();
    open_.push_back(S3XML{name, {}, {}});
  }

  void end() {
    if (stopped_) return;
    S3XML element = std::move(open_.back());
    open_.pop_back();
    // Cleared at the end tag because text may still follow the last child. This drops the
    // indentation between child elements.
    if (!element.children.empty()) element.text.clear();
    if (open_.empty()) {
      root_ = std::move(element);
    } else {
      open_.back().children.push_back(std::move(element));
    }
  }

  void characters(std::string_view data) {
    // Expat may deliver one run of text in several calls, so the data is appended, not assigned.
    if (!stopped_ && !inCdata_ && !open_.empty()) open_.back().text.append(data);
  }

  // The parser may still report an event or two after it is stopped.
  void refuse() {
    stopped_ = true;
    // XML_FALSE makes the stop final: XML_Parse reports an error, not a suspended parse.
    XML_StopParser(parser_, XML_FALSE);
  }

  XML_Parser parser_;
  // The path from the root to the innermost open element, so its size is the current depth.
  std::vector<S3XML> open_;
  std::optional<S3XML> root_;
  std::size_t elements_ = 0;
  bool inCdata_ = false;
  bool stopped_ = false;
};

struct FreeParser {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

std::optional<S3XML> S3XML::read(std::string_view bytes) {
  // This limit also keeps the size within the int that XML_Parse takes.
  if (bytes.size() > maximumSize) return std::nullopt;
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, FreeParser> parser(XML_ParserCreate(nullptr));
  if (!parser) return std::nullopt;
  TreeBuilder builder(parser.get());
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), &TreeBuilder::onStart, &TreeBuilder::onEnd);
  XML_SetCharacterDataHandler(parser.get(), &TreeBuilder::onCharacters);
  XML_SetCdataSectionHandler(parser.get(), &TreeBuilder::onCdataStart, &TreeBuilder::onCdataEnd);
  XML_SetStartDoctypeDeclHandler(parser.get(), &TreeBuilder::onDoctype);
  XML_SetExternalEntityRefHandler(parser.get(), &TreeBuilder::onExternalEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_TRUE marks these bytes as the last, so an element left open is an error.
  if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK)
    return std::nullopt;
  return builder.takeRoot();
}

std::optional<std::string> S3XML::textOf(std::string_view childName) const {
  for (const auto& child : children)
    if (child.name == childName) return child.text;
  return std::nullopt;
}

// The pointers lead into `children` and hold only while this element lives and that vector is
// unchanged.
std::vector<const S3XML*> S3XML::childrenNamed(std::string_view childName) const {
  std::vector<const S3XML*> found;
  for (const auto& child : children)
    if (child.name == childName) found.push_back(&child);
  return found;
}

} // namespace velmora
