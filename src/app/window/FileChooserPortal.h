#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWindow;

namespace velmora {

// The desktop's own file chooser, through the XDG desktop portal: the
// dialog of the desktop the user runs (GNOME's, KDE's, ...), also for a
// program outside a sandbox.
class FileChooserPortal {
public:
  // What the user picks: files that pass the filter, or one folder.
  enum class Pick { files, folder };

  struct Request {
    QString title;
    // The accept button's label.
    QString acceptLabel;
    // The filter's name and the globs of the files it lets through; a
    // folder is picked without one.
    QString filterName;
    QStringList patterns;
    // Where it opens; empty: where the portal likes.
    QString folder;
    bool multiple = true;
    Pick pick = Pick::files;
  };

  // Asks the portal and waits for the user's answer, the event loop running
  // meanwhile. The local files (or folder) chosen, empty when the user cancelled; none
  // when no portal with a file chooser answers, so that the caller shows a
  // dialog of its own. `parent` (may be null) is the window the dialog
  // belongs to.
  static std::optional<QStringList> open(const Request& request, QWindow* parent);
  // The window a dialog belongs to: the one the user asked from.
  static QWindow* askingWindow();
};

} // namespace velmora
