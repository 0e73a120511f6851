#include "app/services/Player.h"

#include "core/audio/FFmpegAudioDecoder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QMediaPlayer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

// The length the player is told, given out when the test allows.
class Probe {
public:
  explicit Probe(std::optional<double> seconds, bool held = false) : seconds_(seconds), held_(held) {}
  ~Probe() { release(); }

  Player::DurationProbe function() {
    return [this](const std::filesystem::path&) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [&] { return !held_; });
      return seconds_;
    };
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    released_.notify_all();
  }

private:
  std::optional<double> seconds_;
  bool held_;
  std::mutex mutex_;
  std::condition_variable released_;
};

// What the test sound server's speaker plays, as its monitor gives it: mono
// 16-bit samples at 44.1 kHz, kept from the start of the recording.
class MonitorRecording {
public:
  static constexpr int rate = 44100;

  MonitorRecording() {
    QObject::connect(&parec_, &QProcess::readyReadStandardOutput, [this] {
      const auto bytes = parec_.readAllStandardOutput();
      pending_.append(bytes);
      const auto whole = pending_.size() / 2;
      const auto old = samples_.size();
      samples_.resize(old + std::size_t(whole));
      std::memcpy(samples_.data() + old, pending_.constData(), std::size_t(whole) * 2);
      pending_.remove(0, whole * 2);
    });
    parec_.start("parec", {"--device=@DEFAULT_MONITOR@", "--format=s16le", "--channels=1",
                           "--rate=" + QString::number(rate), "--latency-msec=10", "--raw"});
    EXPECT_TRUE(parec_.waitForStarted());
  }
  ~MonitorRecording() {
    parec_.kill();
    parec_.waitForFinished();
  }

  // The sample heard at this moment.
  std::size_t now() const { return samples_.size(); }
  // The first sample at or after `from` that is not silence.
  std::optional<std::size_t> soundFrom(std::size_t from) const {
    for (auto i = from; i < samples_.size(); ++i)
      if (std::abs(int(samples_[i])) > 3000) return i;
    return std::nullopt;
  }
  // The tone's frequency over 50 ms from `from`, by its zero crossings.
  double frequencyAt(std::size_t from) const {
    const std::size_t window = rate / 20;
    int crossings = 0;
    for (auto i = from + 1; i < std::min(from + window, samples_.size()); ++i)
      crossings += (samples_[i - 1] < 0) != (samples_[i] < 0);
    return crossings / 2.0 * 20;
  }

private:
  QProcess parec_;
  QByteArray pending_;
  std::vector<std::int16_t> samples_;
};

struct PlayerTest : testing::Test {
  // Made and removed with the suite: the test program ends without the
  // static destructors, which would leave a static folder behind.
  static inline std::unique_ptr<test::TempDir> folder;
  static void SetUpTestSuite() { folder = std::make_unique<test::TempDir>(); }
  static void TearDownTestSuite() { folder.reset(); }

  // A tone made once for all tests.
  static QUrl tone(double seconds) {
    const auto path = *folder / ("tone-" + std::to_string(int(seconds * 1000)) + ".wav");
    if (!std::filesystem::exists(path)) {
      const auto command =
          "sox -n -r 44100 -c 1 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) + " sine 440";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
  }
  // The same tone as an MP3 file, with or without the header that tells its length.
  static QUrl mp3Tone(double seconds, bool lengthHeader) {
    const auto path =
        *folder / ("tone-" + std::to_string(int(seconds * 1000)) + (lengthHeader ? "" : "-bare") + ".mp3");
    if (!std::filesystem::exists(path)) {
      const auto command =
          "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
          " -c:a libmp3lame -b:a 64k -write_xing " + (lengthHeader ? "1" : "0") + " '" + path.string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
  }
  // A tone that rises by 200 Hz each second from 200 Hz, in a format the
  // name's extension gives: its pitch tells where in the file a sound
  // comes from.
  static QUrl sweep(const std::string& extension) {
    const auto wav = *folder / "sweep.wav";
    if (!std::filesystem::exists(wav)) {
      const auto command = "sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth 10 sine 200:2200 vol 0.5";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    const auto path = *folder / ("sweep." + extension);
    if (!std::filesystem::exists(path)) {
      const auto command = "ffmpeg -nostdin -v error -y -i '" + wav.string() + "' '" + path.string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
  }
  static double sweepPosition(double frequency) { return (frequency - 200) / 200; }
  // The platform's player behind the backend.
  static QMediaPlayer& platform(Player& player) {
    auto* backend = player.media();
    if (!backend) throw std::runtime_error("the player's backend is not loaded");
    return *qobject_cast<QMediaPlayer*>(backend->platformPlayer());
  }
  static bool platformPlays(Player& player) {
    return platform(player).playbackState() == QMediaPlayer::PlayingState;
  }
  // The file is loaded; the requests made before are taken at the next turn of the loop.
  static bool ready(Player& player) {
    const auto status = platform(player).mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
  }
};

TEST_F(PlayerTest, TheCoreProbeGivesTheLengthOfAFileAndNoneOfAnythingElse) {
  const auto probe = Player::durationFrom(std::make_shared<FFmpegAudioDecoder>());
  const auto seconds = probe(tone(1.5).toLocalFile().toStdString());
  ASSERT_TRUE(seconds.has_value());
  EXPECT_NEAR(*seconds, 1.5, 0.01);
  const auto text = *folder / "text.wav";
  test::writeFile(text, "not audio");
  EXPECT_EQ(probe(text), std::nullopt);
}

TEST_F(PlayerTest, PlaysToTheEndAndAgainFromTheBeginning) {
  Probe probe(1.0);
  Player player(probe.function());
  player.load(tone(1.0), 0, true);
  EXPECT_TRUE(player.isPlaying()) << "the intention shows at once";
  EXPECT_EQ(player.duration(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return platformPlays(player); }, 5000));
  EXPECT_EQ(player.duration(), 1.0);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 5000)) << "the end stops it by itself";
  EXPECT_GT(player.time(), 0.5);
  player.play();
  EXPECT_EQ(player.time(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return platformPlays(player); }, 5000));
  player.stop();
}

// An MP3 without the header that tells its length reached its end at once
// when it was paused before its first play.
TEST_F(PlayerTest, TheTimeMovesFromTheFirstPlayOfAnMp3WhereverItStarts) {
  for (const bool lengthHeader : {false, true}) {
    for (const double from : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << "header " << lengthHeader << ", from " << from);
      Probe probe(4.0);
      Player player(probe.function());
      player.load(mp3Tone(4.0, lengthHeader), 0, false);
      ASSERT_TRUE(QTest::qWaitFor([&] { return ready(player) && player.duration() == 4.0; }, 5000));
      QTest::qWait(100);
      if (from > 0) player.seek(from);
      player.play();
      // The test server's null sink may hold the first sound back for a while.
      EXPECT_TRUE(QTest::qWaitFor([&] { return player.time() > from + 0.3; }, 3000)) << player.time();
      EXPECT_LT(player.time(), from + 2.5);
      EXPECT_TRUE(player.isPlaying());
      player.stop();
    }
  }
}

// As after a rename: the file comes back under another name where the
// player stood, at its end.
TEST_F(PlayerTest, AFileLoadedAtItsEndPlaysAgainFromTheBeginning) {
  Probe probe(2.0);
  Player player(probe.function());
  player.load(tone(2.0), 2.0, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready(player) && player.duration() == 2.0; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(player.time(), 2.0);
  player.play();
  EXPECT_TRUE(player.isPlaying());
  EXPECT_TRUE(QTest::qWaitFor([&] { return platformPlays(player) && player.time() > 0.2; }, 3000))
      << player.time();
  EXPECT_LT(player.time(), 1.5);
  EXPECT_TRUE(player.isPlaying());
  player.stop();
}

struct PlayerSoundTest : PlayerTest, testing::WithParamInterface<const char*> {};

// Measured on the sound server: the first play of a file that waited
// paused, as after opening or renaming a recording or seeking in it, is
// heard at once and from the position shown, and so is a play after a
// pause. The waits are generous for a loaded machine; what is judged is
// when the sound comes after Play and where in the file it comes from.
TEST_P(PlayerSoundTest, PlayIsHeardAtOnceFromThePositionShown) {
  struct Case {
    const char* name;
    double at;
    bool playAtLoad;
    std::optional<double> soughtWhilePaused;
  };
  for (const auto& [name, at, playAtLoad, sought] :
       {Case{"opened", 0, false, {}}, Case{"renamed while paused", 3, false, {}},
        Case{"renamed while playing", 5, true, {}}, Case{"sought while paused", 0, false, 4}}) {
    SCOPED_TRACE(name);
    MonitorRecording monitor;
    Probe probe(10.0);
    Player player(probe.function());
    // The seconds from `asked` to the first sound; the sound comes from the
    // position shown, give or take `slack` seconds.
    const auto heardFrom = [&](std::size_t asked, double shown, double slack = 0.5) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.soundFrom(asked).has_value(); }, 10000))
          << "nothing heard";
      const auto sound = monitor.soundFrom(asked).value_or(asked);
      EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.now() > sound + MonitorRecording::rate / 5; }, 10000));
      EXPECT_NEAR(sweepPosition(monitor.frequencyAt(sound + MonitorRecording::rate / 100)), shown, slack)
          << "the position heard";
      return double(sound - asked) / MonitorRecording::rate;
    };
    const auto heardAtOnceFrom = [&](double shown) {
      const auto asked = monitor.now();
      player.play();
      EXPECT_LT(heardFrom(asked, shown), 0.5) << "seconds of silence after Play";
    };

    const auto loaded = monitor.now();
    player.load(sweep(GetParam()), at, playAtLoad);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(player) && player.duration() == 10.0; }, 10000));
    if (playAtLoad) {
      // A file loaded to play at once may still be heard a little on from
      // the position shown on a loaded machine: the platform's stream runs
      // while the file loads (about half a second seen for M4A).
      heardFrom(loaded, at, 1.0);
    } else {
      // The user looks at the recording for a while before playing it.
      QTest::qWait(1000);
      if (sought) {
        player.seek(*sought);
        QTest::qWait(500);
      }
      EXPECT_EQ(player.time(), sought.value_or(at));
      heardAtOnceFrom(sought.value_or(at));
    }

    // Paused where it stands; played again, it goes on from there.
    QTest::qWait(500);
    player.pause();
    QTest::qWait(700);
    heardAtOnceFrom(player.time());
    player.stop();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayerSoundTest, testing::Values("wav", "m4a", "mp3"),
                         [](const auto& info) { return std::string(info.param); });

// The one player of the application, through a session: a recording played
// a while or to its end, closed, opened again or another one opened, or
// renamed where it stood, is heard each time from where it is shown.
TEST_F(PlayerTest, EveryFileOpenedAfterAPlayIsHeard) {
  const auto file = sweep("wav");
  const auto renamedPath = *folder / "sweep-renamed.wav";
  std::filesystem::copy_file(file.toLocalFile().toStdString(), renamedPath,
                             std::filesystem::copy_options::overwrite_existing);
  const auto renamed = QUrl::fromLocalFile(QString::fromStdString(renamedPath.string()));
  const auto ended = tone(1.0);
  MonitorRecording monitor;
  Probe probe(10.0);
  Probe shortProbe(1.0);
  Player player([&](const std::filesystem::path& path) {
    return (path == ended.toLocalFile().toStdString() ? shortProbe : probe).function()(path);
  });

  // Plays from where it is shown: the sound comes within a second of Play,
  // from that position, and the time moves on.
  const auto heardAfterPlay = [&](double shown) {
    const auto asked = monitor.now();
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.soundFrom(asked).has_value(); }, 10000))
        << "nothing heard";
    const auto sound = *monitor.soundFrom(asked);
    EXPECT_LT(double(sound - asked) / MonitorRecording::rate, 1.0) << "seconds of silence after Play";
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.now() > sound + MonitorRecording::rate / 5; }, 10000));
    EXPECT_NEAR(sweepPosition(monitor.frequencyAt(sound + MonitorRecording::rate / 100)), shown, 0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.time() > shown + 0.5; }, 5000)) << player.time();
  };
  const auto openedAndPlayed = [&](const QUrl& url, double at) {
    player.load(url, at, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(player) && player.duration() == 10.0; }, 10000));
    QTest::qWait(700);
    ASSERT_FALSE(player.failed());
    heardAfterPlay(at);
  };

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    openedAndPlayed(file, 0);
    QTest::qWait(1500);
    player.stop();

    // Played to its end, then closed.
    player.load(ended, 0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying() && player.time() > 0.5; }, 10000));
    player.stop();

    openedAndPlayed(file, 0);
    QTest::qWait(1000);
    player.pause();
    // Renamed while paused: the file comes back under its new name where
    // the player stood.
    const double stood = player.time();
    openedAndPlayed(round % 2 ? file : renamed, stood);
    player.stop();
  }
}

TEST_F(PlayerTest, RequestsMadeBeforeTheFileIsReadyAreAppliedWhenItIs) {
  Probe probe(2.0);
  Player player(probe.function());

  player.load(tone(2.0), 0.5, false);
  EXPECT_EQ(player.time(), 0.5);
  player.seek(1.25);
  EXPECT_EQ(player.time(), 1.25) << "a seek shows at once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready(player) && player.duration() == 2.0; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return platform(player).position() == 1250; }, 5000))
      << platform(player).position() << " " << player.time();

  EXPECT_FALSE(platformPlays(player));

  // Asked to play, then paused before the file is ready: it does not start.
  player.load(tone(1.0), 0, true);
  player.pause();
  EXPECT_FALSE(player.isPlaying());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready(player); }, 5000));
  QTest::qWait(300);
  EXPECT_FALSE(platformPlays(player));
  EXPECT_EQ(platform(player).position(), 0) << "position 0 is not sought";
}

// The platform reports the file loaded before the player applies what was
// asked; a request made in between is the newest word.
TEST_F(PlayerTest, ASeekAndAPauseThatComeAsTheFileBecomesReadyAreKept) {
  Probe probe(2.0);
  Player player(probe.function());
  player.load(tone(2.0), 0, true);
  bool asked = false;
  QObject::connect(&platform(player), &QMediaPlayer::mediaStatusChanged, &player,
                   [&](QMediaPlayer::MediaStatus status) {
                     if (status != QMediaPlayer::LoadedMedia || asked) return;
                     asked = true;
                     player.pause();
                     player.seek(1.25);
                   });
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return platform(player).position() == 1250; }, 5000))
      << platform(player).position();
  QTest::qWait(300);
  EXPECT_FALSE(platformPlays(player));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.time(), 1.25);
}

TEST_F(PlayerTest, AnswersAboutAFileThatWasStoppedOrReplacedChangeNothing) {
  Probe first(7.0, true);
  Probe second(1.0);
  int probes = 0;
  Player player(
      [&](const std::filesystem::path& path) { return (probes++ == 0 ? first : second).function()(path); });

  player.load(tone(2.0), 0, true);
  player.load(tone(1.0), 0, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.duration() == 1.0; }, 5000));
  first.release();
  QTest::qWait(300);
  EXPECT_EQ(player.duration(), 1.0);
  EXPECT_FALSE(player.isPlaying());

  Probe held(3.0, true);
  Player stopped(held.function());
  stopped.load(tone(1.0), 0.5, true);
  stopped.stop();
  held.release();
  QTest::qWait(500);
  EXPECT_TRUE(stopped.url().isEmpty());
  EXPECT_EQ(stopped.time(), 0);
  EXPECT_EQ(stopped.duration(), 0);
  EXPECT_FALSE(stopped.isPlaying());
  EXPECT_FALSE(stopped.failed());
  EXPECT_FALSE(platformPlays(stopped));
}

// Whether the length fails before or after the file is ready, a play asked
// for it never goes on.
TEST_F(PlayerTest, AFileWhoseLengthCannotBeReadNeverPlays) {
  for (const bool lengthAfterReady : {false, true}) {
    SCOPED_TRACE(lengthAfterReady);
    for (const std::optional<double> length :
         {std::optional<double>(), std::optional<double>(std::numeric_limits<double>::infinity()),
          std::optional<double>(std::nan("")), std::optional<double>(-1.0)}) {
      Probe probe(length, lengthAfterReady);
      Player player(probe.function());
      player.load(tone(2.0), 0, true);
      if (lengthAfterReady) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return platformPlays(player); }, 5000));
        probe.release();
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return player.failed(); }, 5000));
      QTest::qWait(300);
      EXPECT_FALSE(player.isPlaying());
      EXPECT_FALSE(platformPlays(player));
      EXPECT_EQ(player.duration(), 0);
      player.play();
      EXPECT_FALSE(player.isPlaying());
    }
  }
}

TEST_F(PlayerTest, AFileThatCannotBePlayedFails) {
  const auto path = *folder / "not-audio.wav";
  test::writeFile(path, "this is not audio");
  Probe probe(1.0);
  Player player(probe.function());
  player.load(QUrl::fromLocalFile(QString::fromStdString(path.string())), 3, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.failed(); }, 5000));
  EXPECT_FALSE(player.isPlaying());
  player.play();
  player.seek(0);
  EXPECT_FALSE(player.isPlaying());

  player.load(tone(1.0), 0, false);
  EXPECT_FALSE(player.failed()) << "another file clears the failure";
  // The application never destroys a player that is still loading (it ends
  // without destroying it), and GStreamer's PulseAudio sink can abort in a
  // background thread when its pipeline is torn down while it connects.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ready(player); }, 5000));
}

TEST_F(PlayerTest, TheRateAppliesWithoutStartingPlayback) {
  Probe probe(2.0);
  Player player(probe.function());
  player.load(tone(2.0), 0, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready(player); }, 5000));
  player.setRate(1.5);
  QTest::qWait(200);
  EXPECT_FALSE(platformPlays(player));
  EXPECT_FALSE(player.isPlaying());
  player.play();
  EXPECT_TRUE(QTest::qWaitFor([&] { return platformPlays(player); }, 5000));
  EXPECT_EQ(platform(player).playbackRate(), 1.5);
  player.stop();
}

// The media player is made only when a file is first loaded: a rate chosen
// before then is the one it plays at.
TEST_F(PlayerTest, ARateChosenBeforeTheFirstFileIsTheOneItPlaysAt) {
  Probe probe(2.0);
  Player player(probe.function());
  player.setRate(1.5);
  player.load(tone(2.0), 0, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return platformPlays(player); }, 5000));
  EXPECT_EQ(platform(player).playbackRate(), 1.5);
  EXPECT_EQ(player.rate(), 1.5);
  player.stop();
}

TEST_F(PlayerTest, AnEmptyPlayerIgnoresPlayAndStaysEmptyWhenStopped) {
  Probe probe(1.0);
  Player player(probe.function());
  player.play();
  EXPECT_FALSE(player.isPlaying());
  player.stop();
  EXPECT_TRUE(player.url().isEmpty());
  EXPECT_EQ(player.time(), 0);
  EXPECT_EQ(player.rate(), 1.0);
}

} // namespace
} // namespace velmora
