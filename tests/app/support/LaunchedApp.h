#pragma once

#include "LaunchedProgram.h"

#include "support/TempDir.h"

#include <map>

namespace velmora::test {

// The built application as a child process with a folder of its own, on the
// test services' bus and display, its log lines collected.
class LaunchedApp : public LaunchedProgram {
public:
  // `platform`: Qt's platform plugin ("xcb", "offscreen"); `more`: further
  // environment variables, over the ones given here; `arguments`: the
  // program's command line.
  LaunchedApp(const TempDir& folder, const QString& platform, std::map<QString, QString> more = {},
              const QStringList& arguments = {});
};

} // namespace velmora::test
