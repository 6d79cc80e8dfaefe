// Desktop notifications from the Qt module: seen by a stand-in service on a
// private session bus, and never waiting for a bus that does not answer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ToolkitLoader.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform {
namespace {

std::unique_ptr<Toolkit> Load() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string error;
  auto kit = LoadQtToolkit(ZOPRA_BINARY_DIR "/", error);
  EXPECT_NE(kit, nullptr) << error;
  return kit;
}

// Run under dbus-run-session with tests/support/session-bus.conf (see CMakeLists.txt).
TEST(Notify, ReachesTheNotificationServiceOnTheSessionBus) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  auto kit = Load();
  ASSERT_NE(kit, nullptr);
  testing::TempFolder folder;
  const QString seen = QString::fromStdString(folder / "seen");
  QProcess standIn;
  standIn.start(ZOPRA_BINARY_DIR "/tests/zopra_notify_standin", {seen});
  ASSERT_TRUE(standIn.waitForReadyRead(10000)) << standIn.readAllStandardError().toStdString();
  ASSERT_EQ(standIn.readLine().trimmed(), "ready");

  kit->Notify("Encoding finished", "11 encoded, 1 failed");
  kit->Notify("Decoding finished", "Ärger.wav & <b>2</b> decoded");
  QByteArray lines;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QFile file(seen);
        lines = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return lines.count('\n') >= 2;
      },
      10000));
  EXPECT_EQ(lines.toStdString(),
            "Zopra\tEncoding finished\t11 encoded, 1 failed\n"
            "Zopra\tDecoding finished\tÄrger.wav & <b>2</b> decoded\n");
  standIn.terminate();
  standIn.waitForFinished();
}

TEST(Notify, ReturnsAtOnceWhenTheBusNeverAnswers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempFolder folder;
  const std::string path = folder / "bus";
  EXPECT_EXIT(
      {
        // A socket that takes connections into its queue and never says a word.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 8) != 0) {
          _exit(3);
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
        auto kit = Load();
        if (kit == nullptr) _exit(4);
        // A bus that does not answer would hold a caller for its whole timeout
        // of 25 seconds; the alarm ends the process long before that.
        alarm(10);
        kit->Notify("Encoding finished", "1 encoded");
        kit->Notify("Encoding finished", "2 encoded");
        kit->DoEvents();
        _exit(0);  // Qt's bus thread is still waiting: no clean-up that would join it
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zopra::platform
