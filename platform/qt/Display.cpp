/*
 * Works out which Qt platform plug-in can start here, and keeps windows out of the X11 taskbar. A
 * candidate needs an installed plug-in and, for X11 and Wayland, a display that accepts a
 * connection. Those probes open and close connections of their own, so they work before the
 * application exists; the taskbar part borrows Qt's connection and needs it running.
 */
#include "platform/qt/Display.h"

#include <QtGui/qguiapplication_platform.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zopra::platform::qt {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    // With no separator left, find gives npos and min caps it at the size, which ends the loop.
    // Empty parts are dropped: "a::b" gives "a" and "b".
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The keys of the platform plug-ins Qt would find, read from their metadata
// without loading them.
QStringList PlatformKeys() {
  QStringList folders;
  for (const std::string& folder : Split(Env("QT_QPA_PLATFORM_PLUGIN_PATH"), ':')) {
    folders << QString::fromStdString(folder);
  }
  // This variable names plug-in roots, hence the added subfolder; the one above names the platform
  // folder itself.
  for (const std::string& folder : Split(Env("QT_PLUGIN_PATH"), ':')) {
    folders << QString::fromStdString(folder) + "/platforms";
  }
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  QStringList keys;
  for (const QString& folder : folders) {
    const auto files = QDir(folder).entryInfoList({"*.so"}, QDir::Files);
    for (const QFileInfo& file : files) {
      QPluginLoader loader(file.absoluteFilePath());
      const auto found = loader.metaData().value("MetaData").toObject().value("Keys").toArray();
      for (const auto& key : found) keys << key.toString().toLower();
    }
  }
  return keys;
}

bool XcbReachable() {
  if (Env("DISPLAY").empty()) return false;
  // xcb_connect returns an object even on failure, so it is tested for an error and disconnected
  // either way.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

bool WaylandReachable() {
  std::string socketPath = Env("WAYLAND_DISPLAY");
  if (socketPath.empty()) socketPath = "wayland-0";
  // A relative name lives in the runtime folder: "wayland-0" under /run/user/1000 becomes
  // /run/user/1000/wayland-0. An absolute one is used as it stands.
  if (socketPath[0] != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    socketPath = runtime + "/" + socketPath;
  }
  sockaddr_un address{};
  // A path that exactly fills sun_path is refused too, as the copy below includes the closing NUL.
  if (socketPath.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return reached;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 asks the server to create the atom if it does not exist yet.
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

std::string ChoosePlatform() {
  std::vector<std::string> wanted = Split(Env("QT_QPA_PLATFORM"), ';');
  // X11 first: its windows can be placed and kept off the taskbar.
  if (wanted.empty()) wanted = {"xcb", "wayland"};
  const QStringList keys = PlatformKeys();
  for (const std::string& entry : wanted) {
    // Checks use the name before the colon, but the whole entry is returned, so "xcb:x" is tested
    // as "xcb" and keeps its argument.
    const std::string name = entry.substr(0, entry.find(':'));
    if (!keys.contains(QString::fromStdString(name).toLower())) continue;
    if (name == "xcb" && !XcbReachable()) continue;
    if (name.starts_with("wayland") && !WaylandReachable()) continue;
    return entry;
  }
  return {};
}

void KeepOffTaskbar(QWidget& window) {
  if (QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  // winId creates the native window if there is none yet, giving the property something to sit on.
  const auto id = static_cast<xcb_window_t>(window.winId());
  // Qt merges its own states into the ones found on an unmapped window.
  const xcb_atom_t states[] = {Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                               Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  // Append leaves states already on the window in place; 32 is the bits per item and 2 the number
  // of atoms.
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, Atom(connection, "_NET_WM_STATE"),
                      XCB_ATOM_ATOM, 32, 2, states);
  // xcb buffers requests, so this sends the change now.
  xcb_flush(connection);
}

}  // namespace zopra::platform::qt
