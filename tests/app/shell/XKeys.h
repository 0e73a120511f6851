#pragma once

#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace velmora::test {

// Keys typed into another program's window on the test X server, as a
// synthetic key press and release sent to that window (the server has no
// test extension; Qt takes such events as typed).
class XKeys {
public:
  XKeys();
  ~XKeys();
  XKeys(const XKeys&) = delete;
  XKeys& operator=(const XKeys&) = delete;

  bool connected() const { return connection_ != nullptr; }
  // The viewable top-level window of this title; 0 when there is none.
  std::uint32_t window(const QString& title) const;
  // The same, only among windows at most `maxWidth` pixels wide: the tray
  // panel shares the main window's title.
  std::uint32_t window(const QString& title, int maxWidth) const;
  // The modifier held down while a key is typed.
  enum class Held : std::uint8_t { nothing, control, shift };

  // Gives the window the keyboard focus and types the key into it: `keysym`
  // as X names keys (0xff0d Return, 0xff1b Escape, 0xff09 Tab, 'q'), with
  // `held` held down.
  void type(std::uint32_t window, std::uint32_t keysym, Held held = Held::nothing) const;
  // Asks the window to close, as a window manager's close button does.
  void close(std::uint32_t window) const;

private:
  std::uint8_t keycode(std::uint32_t keysym) const;
  std::uint32_t atom(const char* name) const;

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
};

} // namespace velmora::test
