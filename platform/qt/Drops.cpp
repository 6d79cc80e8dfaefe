#include "platform/qt/Drops.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QWidget>
#include <utility>

namespace zopra::platform::qt {
namespace {

constexpr const char* kUriList = "text/uri-list";

class DropFilter : public QObject {
 public:
  DropFilter(QWidget& target, std::function<void(const std::vector<std::string>&)> dropped)
      : QObject(&target), dropped_(std::move(dropped)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (event->type() == QEvent::DragEnter) offered_ = PathsOf(drag->mimeData());
        if (!offered_.empty()) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::DragLeave:
        offered_.clear();
        return false;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Over X the data can come back empty when asked for again at the
        // drop; what the drag offered as it came in is the same.
        std::vector<std::string> paths = PathsOf(drop->mimeData());
        if (paths.empty()) paths = std::move(offered_);
        offered_.clear();
        if (paths.empty()) {
          drop->ignore();
          return true;
        }
        // The file manager keeps its files: a drop only points at them.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        dropped_(paths);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  static std::vector<std::string> PathsOf(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(kUriList)) return {};
    return LocalPaths(data->data(kUriList));
  }

  std::function<void(const std::vector<std::string>&)> dropped_;
  std::vector<std::string> offered_;
};

}  // namespace

std::vector<std::string> LocalPaths(const QByteArray& uriList) {
  std::vector<std::string> paths;
  for (QByteArray line : uriList.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (!line.startsWith("file:")) continue;
    QByteArray rest = line.mid(5);
    if (rest.startsWith("//")) {
      // file://HOST/path: only this machine's files can be opened here.
      const qsizetype slash = rest.indexOf('/', 2);
      if (slash < 0) continue;
      const QByteArray host = rest.mid(2, slash - 2);
      if (!host.isEmpty() && host != "localhost") continue;
      rest = rest.mid(slash);
    }
    if (!rest.startsWith('/')) continue;
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    // A NUL would cut the name short in every system call.
    if (path.contains('\0')) continue;
    paths.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
  }
  return paths;
}

void AcceptFileDrops(QWidget& target,
                     std::function<void(const std::vector<std::string>&)> dropped) {
  target.setAcceptDrops(true);
  target.installEventFilter(new DropFilter(target, std::move(dropped)));
}

}  // namespace zopra::platform::qt
