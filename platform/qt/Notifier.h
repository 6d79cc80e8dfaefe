#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zopra::platform::qt {

// Desktop notifications through the freedesktop notification service on the
// session bus. Nothing here waits for the bus: the connection is made on a
// thread of its own the first time, and each notice is sent without waiting
// for an answer. Without a bus or a service the notice is simply lost.
class Notifier : public QObject {
 public:
  void Send(const std::string& title, const std::string& text);

 private:
  enum class Bus { Unknown, Connecting, Ready, Missing };

  void Connected(bool ready);
  void Deliver(const QString& title, const QString& text);

  Bus bus_ = Bus::Unknown;
  std::vector<std::pair<QString, QString>> waiting_;
};

// Whether a session bus can be looked for at all: an address in the
// environment, or the bus socket in the user's runtime folder. Without one,
// the D-Bus library would try to start a bus of its own.
bool SessionBusKnown();

}  // namespace zopra::platform::qt
