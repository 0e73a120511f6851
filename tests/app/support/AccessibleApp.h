#pragma once

#include <QDBusConnection>
#include <QRect>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::test {

// A running application as a screen reader reaches it over the desktop's
// accessibility bus (the test services start it; the application joins it
// when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1): its nodes found by
// role and name, read with their texts and states, pressed, written into.
class AccessibleApp {
public:
  struct Node {
    QString service;
    QString path;
  };

  // The states the tests look at, numbered as in the accessibility bus's
  // state set.
  enum class State : std::uint8_t {
    checked = 4,
    editable = 7,
    enabled = 8,
    focusable = 11,
    focused = 12,
    selectable = 22,
    selected = 23,
    showing = 25,
  };

  // Which nodes a walk reads: those on screen, or every one, also those
  // scrolled out of the window's view and those hidden (Qt marks both alike).
  enum class Reach { onScreen, everything };

  // A node as a screen reader reads it.
  struct Element {
    Node node;
    // How deep it sits under the application.
    int depth = 0;
    // The role's name: "label", "heading", "push button", "page tab", ...
    QString role;
    QString name;
    QString description;
    // What its text interface holds whole; empty when it has none.
    QString text;
    std::uint64_t states = 0;

    bool has(State state) const { return (states >> static_cast<int>(state) & 1) != 0; }
    // "role: name", with " | text" when the text says more than the name.
    QString line() const;
  };

  // `pid`: the application's process.
  explicit AccessibleApp(qint64 pid);

  // The first node on screen of that role name and name, breadth first;
  // none when there is none now.
  std::optional<Node> find(const QString& role, const QString& name);
  // Asks again until it shows or the patience runs out.
  std::optional<Node> waitFor(const QString& role, const QString& name,
                              std::chrono::milliseconds patience = std::chrono::seconds(30));
  // Every node on screen, depth first: the order a screen reader reads
  // them in. Under `from` only, when given.
  std::vector<Element> read(const std::optional<Node>& from = std::nullopt, Reach reach = Reach::onScreen);
  Element element(const Node& node, int depth = 0);
  // Presses without waiting for what the press starts: a modal dialog
  // answers only once it has closed.
  void press(const Node& node);
  // Does the node's action of this name, as a screen reader offers it
  // ("increase" on a scroll bar scrolls); false when it has none.
  bool perform(const Node& node, const QString& action);
  bool setText(const Node& node, const QString& text);
  bool enabled(const Node& node);
  bool has(const Node& node, State state);
  // The value of a slider, a scroll bar, a progress bar; none when it has none.
  std::optional<double> value(const Node& node);
  // Gives the control the keyboard focus, as a screen reader moves it.
  bool focus(const Node& node);
  // The control on screen that holds the keyboard focus, as role and name
  // ("list item: ..."); empty when none does.
  QString focused();
  // The focused control itself; none when no control holds the focus.
  std::optional<Node> focusedNode();
  // Where the node lies on the screen.
  QRect extents(const Node& node);
  // The rows a table or list tells of; -1 when it tells none.
  int rowCount(const Node& node);
  // The word of the node's text at `offset`, as a screen reader reads by
  // word; empty when it has no text.
  QString wordAt(const Node& node, int offset);
  // Moves the node's text caret, as a screen reader's caret navigation does.
  bool moveCaret(const Node& node, int offset);
  // Where the node's text caret is; none when it has no text.
  std::optional<int> caret(const Node& node);
  // Every node on screen as its line, indented by depth: for failure
  // messages; says why when there is no tree to read.
  QString dump();
  // The connection to the accessibility bus, as a listener to its events uses it.
  QDBusConnection bus() const { return bus_; }

private:
  // The application's connection to the accessibility bus, once it has one.
  std::optional<QString> service();

  qint64 pid_;
  // Why there is no accessibility bus to read; empty when there is one.
  QString busError_;
  QDBusConnection bus_;
  std::optional<QString> service_;
};

} // namespace velmora::test
