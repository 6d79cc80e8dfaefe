#include "platform/qt/Notifier.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>
#include <QVariantMap>
#include <cstdlib>

namespace zopra::platform::qt {

bool SessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return false;
  struct stat info {};
  const std::string socket = std::string(runtime) + "/bus";
  return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void Notifier::Send(const std::string& title, const std::string& text) {
  const QString summary = QString::fromStdString(title);
  const QString body = QString::fromStdString(text);
  switch (bus_) {
    case Bus::Missing:
      return;
    case Bus::Ready:
      Deliver(summary, body);
      return;
    case Bus::Connecting:
      waiting_.emplace_back(summary, body);
      return;
    case Bus::Unknown:
      break;
  }
  if (!SessionBusKnown()) {
    bus_ = Bus::Missing;
    return;
  }
  bus_ = Bus::Connecting;
  waiting_.emplace_back(summary, body);
  // Connecting says hello to the bus and waits for its answer, so it is done
  // away from the windows. Qt keeps the connection for the process; the
  // thread only reports whether it was made.
  auto ready = std::make_shared<std::atomic<bool>>(false);
  QThread* thread =
      QThread::create([ready] { ready->store(QDBusConnection::sessionBus().isConnected()); });
  QObject::connect(thread, &QThread::finished, this, [this, ready] { Connected(ready->load()); });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void Notifier::Connected(bool ready) {
  bus_ = ready ? Bus::Ready : Bus::Missing;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  if (!ready) return;
  for (const auto& [title, text] : waiting) Deliver(title, text);
}

void Notifier::Deliver(const QString& title, const QString& text) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                     "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  QVariantMap hints;
  hints.insert("desktop-entry", QStringLiteral("zopra"));
  call << QStringLiteral("Zopra") << uint(0) << QStringLiteral("zopra") << title << text
       << QStringList() << hints << int(-1);
  // Sent without waiting for the answer; a missing service answers with an
  // error that nobody needs to read.
  QDBusConnection::sessionBus().send(call);
}

}  // namespace zopra::platform::qt
