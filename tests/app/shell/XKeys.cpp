#include "XKeys.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace velmora::test {

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> own(Reply* reply) { return Owned<Reply>(reply, &std::free); }

QString windowName(xcb_connection_t* connection, xcb_window_t window) {
  const auto reply = own(xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
  if (!reply) return {};
  return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
}

bool viewable(xcb_connection_t* connection, xcb_window_t window) {
  const auto reply = own(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

int width(xcb_connection_t* connection, xcb_window_t window) {
  const auto reply = own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  return reply ? reply->width : 0;
}

} // namespace

XKeys::XKeys() {
  auto* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return;
  }
  connection_ = connection;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

XKeys::~XKeys() {
  if (connection_) xcb_disconnect(connection_);
}

std::uint32_t XKeys::window(const QString& title) const {
  return window(title, std::numeric_limits<int>::max());
}

std::uint32_t XKeys::window(const QString& title, int maxWidth) const {
  if (!connection_) return 0;
  const auto tree = own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return 0;
  const auto* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
    if (viewable(connection_, children[i]) && windowName(connection_, children[i]) == title &&
        width(connection_, children[i]) <= maxWidth)
      return children[i];
  return 0;
}

std::uint8_t XKeys::keycode(std::uint32_t keysym) const {
  const auto* setup = xcb_get_setup(connection_);
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  const auto mapping = own(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
  if (!mapping) return 0;
  const auto* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perCode = mapping->keysyms_per_keycode;
  for (int code = 0; code < count; ++code)
    for (int column = 0; column < perCode; ++column)
      if (symbols[code * perCode + column] == keysym)
        return static_cast<std::uint8_t>(setup->min_keycode + code);
  return 0;
}

std::uint32_t XKeys::atom(const char* name) const {
  const auto reply = own(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

void XKeys::close(std::uint32_t window) const {
  if (!connection_ || !window) return;
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
}

void XKeys::type(std::uint32_t window, std::uint32_t keysym, Held held) const {
  if (!connection_ || !window) return;
  // With no window manager here, the keyboard focus is given by hand; the
  // program takes its window as active then, as its shortcuts require.
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  xcb_flush(connection_);
  for (const auto type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
    xcb_key_press_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = type;
    event.detail = keycode(keysym);
    event.time = XCB_CURRENT_TIME;
    event.root = root_;
    event.event = window;
    event.child = XCB_NONE;
    event.same_screen = 1;
    event.state = held == Held::control ? XCB_MOD_MASK_CONTROL : held == Held::shift ? XCB_MOD_MASK_SHIFT : 0;
    xcb_send_event(connection_, 0, window,
                   type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(connection_);
}

} // namespace velmora::test
