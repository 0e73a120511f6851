#pragma once

#include <QProcess>

#include <filesystem>
#include <string>

namespace velmora::test {

// A sound server of the test's own (PulseAudio with one null sink, whose
// monitor is the default source), in `folder`, that the test may stop
// without disturbing the shared one. Stopped with the object.
class PrivateSoundServer {
public:
  explicit PrivateSoundServer(const std::filesystem::path& folder);
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // The address its clients use, as PULSE_SERVER gives it.
  const std::string& address() const { return address_; }
  // Kills the server at once, as a crash does.
  void kill();

private:
  std::string address_;
  QProcess process_;
};

} // namespace velmora::test
