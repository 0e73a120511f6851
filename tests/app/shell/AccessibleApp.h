#pragma once

#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

namespace velmora::test {

// A running application's controls as a screen reader reaches them over
// the accessibility bus (see FakeAccessibilityBus): found by role and name,
// pressed, written into.
class AccessibleApp {
public:
  struct Node {
    QString service;
    QString path;
  };

  // `pid`: the application's process.
  explicit AccessibleApp(qint64 pid);

  // The first node on screen of that role name ("push button", "text", ...)
  // and name, breadth first; none when there is none now.
  std::optional<Node> find(const QString& role, const QString& name);
  // Asks again until it shows or the patience runs out.
  std::optional<Node> waitFor(const QString& role, const QString& name,
                              std::chrono::milliseconds patience = std::chrono::seconds(30));
  // Presses without waiting for what the press starts: a modal dialog
  // answers only once it has closed.
  void press(const Node& node);
  bool setText(const Node& node, const QString& text);
  bool enabled(const Node& node);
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
  // Every node as role and name, indented by depth: for failure messages.
  QString dump();

private:
  // The application's connection to the accessibility bus, once it has one.
  std::optional<QString> service();

  qint64 pid_;
  std::optional<QString> service_;
};

} // namespace velmora::test
