#include "platform/qt/Dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include "platform/Text.h"

namespace zopra::platform::qt {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Filters the file dialog by the request's patterns itself, so the filter
// list can show each description exactly as given. Folders always show.
class PatternFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetPattern(const std::string& pattern) {
    patterns_.clear();
    for (const QString& part : Q(pattern).split(';', Qt::SkipEmptyParts)) {
      patterns_.push_back(part.trimmed());
    }
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = static_cast<QFileSystemModel*>(sourceModel());
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    if (info.isDir()) return true;
    for (const QString& pattern : patterns_) {
      if (pattern == "*" || pattern == "*.*") return true;
      // Linux programs carry no extension: the executable bit marks them.
      if (pattern.compare("*.exe", Qt::CaseInsensitive) == 0) {
        if (info.isExecutable()) return true;
        continue;
      }
      const auto wildcard = QRegularExpression::wildcardToRegularExpression(
          pattern, QRegularExpression::UnanchoredWildcardConversion);
      const QRegularExpression match(QRegularExpression::anchoredPattern(wildcard),
                                     QRegularExpression::CaseInsensitiveOption);
      if (match.match(info.fileName()).hasMatch()) return true;
    }
    return patterns_.isEmpty();
  }

 private:
  QStringList patterns_;
};

}  // namespace

MsgResult ShowMessage(QWidget* owner, const std::string& text, const std::string& title,
                      MsgButtons buttons, MsgIcon icon) {
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  if (icon == MsgIcon::Information) shown = QMessageBox::Information;
  if (icon == MsgIcon::Exclamation) shown = QMessageBox::Warning;
  const QMessageBox::StandardButtons offered =
      buttons == MsgButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
  QMessageBox box(shown, Q(title), Q(text), offered, owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  // Closing the box without a choice answers Cancel (OK when it is the only button).
  box.exec();
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  return box.clickedButton() == box.button(QMessageBox::Ok) ? MsgResult::Ok : MsgResult::Cancel;
}

std::string PickFolder(QWidget* owner, const std::string& title) {
  QFileDialog dialog(owner, Q(title), "/");
  // Read-only: the picker neither makes, renames nor deletes anything.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly |
                    QFileDialog::ReadOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setDirectory("/");
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::string() : chosen.first().toStdString();
}

std::string PickFile(QWidget* owner, const OpenFileRequest& request) {
  QFileDialog dialog(owner, Q(request.title));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  auto* filter = new PatternFilter(&dialog);
  dialog.setProxyModel(filter);
  QStringList names;
  for (const auto& entry : request.filters) names << Q(entry.description);
  const auto use = [&](const QString& name) {
    const qsizetype at = names.indexOf(name);
    filter->SetPattern(at >= 0 ? request.filters[at].pattern : "*");
    // The dialog reads patterns out of the descriptions and would filter by
    // them as well; the proxy alone decides.
    if (auto* files = qobject_cast<QFileSystemModel*>(filter->sourceModel())) {
      files->setNameFilters({});
    }
  };
  if (!names.isEmpty()) {
    dialog.setNameFilters(names);
    dialog.selectNameFilter(names.first());
    use(names.first());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, use);
  }
  if (!request.initialDir.empty()) dialog.setDirectory(Q(request.initialDir));
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  std::string path = chosen.first().toStdString();
  // A path that does not fit the caller's buffer counts as no choice.
  if (request.maxPathLength > 0 &&
      text::Length(path) > static_cast<std::size_t>(request.maxPathLength)) {
    return {};
  }
  return path;
}

}  // namespace zopra::platform::qt
