/*
 * Lists what can be recorded by asking two sources: Qt for the screens, the X server for the
 * windows. Each listing opens its own connection, which is closed on return, so a result is a
 * snapshot and a listed window may be gone when it is used. Requests go out one at a time, each
 * waiting for its reply. A failed request yields an empty value instead of an error; only a failed
 * connection throws.
 */
#include "app/capture/CaptureSources.h"

#include "app/capture/CaptureError.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::CaptureSources {

namespace {

// XCB allocates replies with malloc and leaves them to the caller, hence free() as the deleter. A
// null reply means the request failed.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// One connection to the X server for one listing.
class Connection {
public:
  // xcb_connect() returns an object even on failure, and that too must be disconnected. It is done
  // here because the destructor does not run when a constructor throws.
  Connection() : connection_(xcb_connect(nullptr, nullptr)) {
    if (const int error = xcb_connection_has_error(connection_); error != 0) {
      xcb_disconnect(connection_);
      throw CaptureError::status("xcb_connect", error);
    }
  }
  ~Connection() { xcb_disconnect(connection_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The root of the server's first screen.
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  // The 0 (only_if_exists) makes the server create an unknown atom, so a name nobody uses still
  // gives a valid atom, just one that no window has as a property. XCB_ATOM_NONE comes back only
  // when the request fails.
  xcb_atom_t atom(std::string_view name) const {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // A property's value, or none when the window does not have it.
  Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const {
    // The length counts 32-bit units: 1 << 16 of them is 262144 bytes, and a longer value is cut
    // there.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1 << 16),
                               nullptr),
        &std::free);
    // A property of another type than the one asked for comes back with its real type but no
    // bytes, so the length test drops that case as well as an empty value. Callers can thus rely
    // on at least one byte.
    if (reply && (reply->type == XCB_ATOM_NONE || xcb_get_property_value_length(reply.get()) == 0))
      reply.reset();
    return reply;
  }

  std::string text(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const {
    const auto reply = property(window, name, type);
    if (!reply) return {};
    // The value has no terminating zero, so its length must be passed along.
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
  }

  std::vector<xcb_window_t> windowList(xcb_window_t window, xcb_atom_t name) const {
    const auto reply = property(window, name, XCB_ATOM_WINDOW);
    if (!reply) return {};
    const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 windows of 4 bytes each.
    return {first, first + xcb_get_property_value_length(reply.get()) / sizeof(xcb_window_t)};
  }

  // Stands in for a client list. Override-redirect windows, such as menus and tooltips, are not
  // managed as windows of their own and are skipped, as is a child that vanished after the tree
  // was read.
  std::vector<xcb_window_t> shownChildren(xcb_window_t window) const {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
    std::vector<xcb_window_t> shown;
    if (!tree) return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]),
                                          nullptr),
          &std::free);
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect == 0)
        shown.push_back(children[i]);
    }
    return shown;
  }

  std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t name) const {
    const auto reply = property(window, name, XCB_ATOM_CARDINAL);
    if (!reply) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  }

  // The window's size, or none when it is gone.
  std::optional<std::pair<int, int>> size(xcb_window_t window) const {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
    if (!geometry) return std::nullopt;
    return std::pair<int, int>(geometry->width, geometry->height);
  }

private:
  xcb_connection_t* connection_;
};

// How the picker names a screen: the monitor's own name where it gives one,
// else its connector's ("HDMI-1"), else "Screen" numbered among several (X
// servers without outputs call every screen "screen"), with the size it is
// recorded at: "DELL U2720Q (3840 × 2160)".
std::string displayLabel(const QScreen& screen, int number, int count, int width, int height) {
  // Trimming removes the joining space when the manufacturer or the model is empty, and leaves
  // nothing when both are.
  QString name = (screen.manufacturer() + QLatin1Char(' ') + screen.model()).trimmed();
  if (name.isEmpty()) name = screen.name();
  if (name.isEmpty() || name == QLatin1String("screen"))
    name = count > 1 ? QStringLiteral("Screen %1").arg(number) : QStringLiteral("Screen");
  return QStringLiteral("%1 (%2 \u00D7 %3)").arg(name).arg(width).arg(height).toStdString();
}

} // namespace

std::vector<CaptureFilter> displays() {
  const Connection connection;
  const auto screens = QGuiApplication::screens();
  std::vector<CaptureFilter> found;
  for (const QScreen* screen : screens) {
    const QRect area = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    // Qt gives the size in device-independent units, the grab needs pixels: 1920 × 1080 at a ratio
    // of 2 becomes 3840 × 2160.
    const int width = qRound(area.width() * ratio), height = qRound(area.height() * ratio);
    // Every display has the same root window; only the rectangle tells them apart.
    found.push_back({CaptureFilter::Kind::display, connection.root(), qRound(area.x() * ratio),
                     qRound(area.y() * ratio), width, height,
                     displayLabel(*screen, static_cast<int>(found.size()) + 1,
                                  static_cast<int>(screens.size()), width, height)});
  }
  return found;
}

std::vector<CaptureFilter> windows() {
  const Connection connection;
  const xcb_window_t root = connection.root();
  auto candidates = connection.windowList(root, connection.atom("_NET_CLIENT_LIST"));
  if (candidates.empty()) candidates = connection.shownChildren(root);
  const xcb_atom_t netName = connection.atom("_NET_WM_NAME");
  const xcb_atom_t utf8 = connection.atom("UTF8_STRING");
  const xcb_atom_t pid = connection.atom("_NET_WM_PID");
  std::vector<CaptureFilter> found;
  for (const xcb_window_t window : candidates) {
    // A window without a process id gives an empty optional, which equals no number, so it stays
    // in the list.
    if (connection.cardinal(window, pid) == static_cast<std::uint32_t>(getpid())) continue;
    std::string name = connection.text(window, netName, utf8);
    // Older clients set only WM_NAME, whose text type varies, so any type is accepted.
    if (name.empty()) name = connection.text(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    const auto size = connection.size(window);
    // No size means that the window went away since it was listed. A window of 1 × 1, or one pixel
    // wide, is left out too.
    if (name.empty() || !size || size->first < 2 || size->second < 2) continue;
    found.push_back({CaptureFilter::Kind::window, window, 0, 0, size->first, size->second, std::move(name)});
  }
  return found;
}

} // namespace velmora::CaptureSources
