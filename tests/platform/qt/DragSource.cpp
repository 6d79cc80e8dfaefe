// A stand-in for a file manager: a small window that, pressed, starts an
// XDND drag of its arguments' paths as text/uri-list, as a file manager drags
// files, and prints "dropped" or "refused" once the drag is over.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
 public:
  explicit Source(QByteArray uris) : uris_(std::move(uris)) {
    setWindowTitle("Zopra drag source");
    setFixedSize(160, 80);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setData("text/uri-list", uris_);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    std::puts(done == Qt::IgnoreAction ? "refused" : "dropped");
    std::fflush(stdout);
    QApplication::quit();
  }

 private:
  QByteArray uris_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QByteArray uris;
  // Each path's bytes as they are, percent-encoded, as file managers send them.
  for (int i = 1; i < argc; ++i) {
    uris += "file://" + QByteArray(argv[i]).toPercentEncoding("/") + "\r\n";
  }
  Source source(uris);
  source.show();
  return app.exec();
}
