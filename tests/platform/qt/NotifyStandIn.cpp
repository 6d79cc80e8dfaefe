// A stand-in for the desktop's notification service, for tests on a private
// session bus: it owns org.freedesktop.Notifications, writes each
// notification it gets as one line "APP<tab>SUMMARY<tab>BODY" to FILE, and
// prints "ready" once the name is its own.
// usage: zopra_notify_standin FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <cstdio>

namespace {

// Serves both as the interface that calls are matched against and as the bus name to own.
constexpr const char* kInterface = "org.freedesktop.Notifications";

// A virtual object gets the raw messages for its path, so handleMessage matches the method and
// checks the arguments by hand.
class Service : public QDBusVirtualObject {
 public:
  explicit Service(QString file) : file_(std::move(file)) {}

  // Descriptive only: the eight inputs listed here are the count that handleMessage checks for
  // itself.
  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.Notifications\">"
           "<method name=\"Notify\"><arg type=\"s\"/><arg type=\"u\"/><arg type=\"s\"/>"
           "<arg type=\"s\"/><arg type=\"s\"/><arg type=\"as\"/><arg type=\"a{sv}\"/>"
           "<arg type=\"i\"/><arg type=\"u\" direction=\"out\"/></method>"
           "</interface>";
  }

  // Returning false leaves the message unhandled, and Qt answers it with an error. A Notify with
  // the wrong number of arguments counts as handled, since it gets its own error reply.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kInterface || message.member() != "Notify") return false;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 8) {
      connection.send(message.createErrorReply(QDBusError::InvalidArgs, "eight arguments"));
      return true;
    }
    QFile out(file_);
    if (out.open(QIODevice::Append)) {
      // The application name, summary and body are arguments 0, 3 and 4; the index is within
      // bounds thanks to the size check above.
      out.write((args[0].toString() + '\t' + args[3].toString() + '\t' + args[4].toString() + '\n')
                    .toUtf8());
    }
    // Incremented first, so ids start at 1; the uint type matches the declared u.
    connection.send(message.createReply(QVariant::fromValue(++id_)));
    return true;
  }

 private:
  QString file_;
  uint id_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: zopra_notify_standin FILE\n", stderr);
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  Service service(QString::fromLocal8Bit(argv[1]));
  // The object is registered before the name, so a caller that sees the name finds something
  // behind it.
  if (!bus.isConnected() ||
      !bus.registerVirtualObject("/org/freedesktop/Notifications", &service) ||
      !bus.registerService(kInterface)) {
    std::fputs("zopra_notify_standin: no session bus, or the name is taken\n", stderr);
    return 1;
  }
  std::puts("ready");
  // Needed when stdout is a pipe: the line would otherwise sit in the buffer while exec runs and
  // the waiting reader would see nothing.
  std::fflush(stdout);
  return app.exec();
}
