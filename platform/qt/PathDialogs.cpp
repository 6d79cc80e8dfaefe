// The folder picker and the open-file dialog. Qt's own file dialogs hold
// paths as QString and decode a name that is not valid UTF-8 lossily, so such
// a folder could be seen but never opened or picked. These keep every path
// as the bytes the system gave and only show it decoded.
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Strings.h"

namespace zopra::platform::qt {
namespace {

namespace files = platform::files;

// Where each entry keeps its path or name as the system's bytes.
inline constexpr int kBytesRole = Qt::UserRole;
inline constexpr int kReadRole = Qt::UserRole + 1;

std::string BytesOf(const QTreeWidgetItem& item) {
  return item.data(0, kBytesRole).toByteArray().toStdString();
}

// The folder tree from its top: the home folder, "/" and each mounted
// volume, each folder's subfolders read when it is first opened.
class FolderTree : public QTreeWidget {
 public:
  explicit FolderTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("Folders");
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    const QIcon drive = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const std::string& top : drives::List()) addTopLevelItem(Entry(top, Q(top), drive));
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Read(*item); });
    // Nothing is picked before the user picks it, not even on taking the focus.
    setCurrentIndex(QModelIndex());
  }

  // The picked folder's bytes, or "" when none is picked.
  std::string Picked() const {
    const QList<QTreeWidgetItem*> picked = selectedItems();
    return picked.isEmpty() ? std::string() : BytesOf(*picked.first());
  }

  // Opens the tree down to |folder|, as far as it exists, and picks it.
  void Reveal(const std::string& folder) {
    std::vector<std::string> tops;
    for (int i = 0; i < topLevelItemCount(); ++i) tops.push_back(BytesOf(*topLevelItem(i)));
    const std::string top = drives::DriveOf(tops, folder);
    const auto found = std::find(tops.begin(), tops.end(), top);
    if (found == tops.end()) return;
    QTreeWidgetItem* at = topLevelItem(static_cast<int>(found - tops.begin()));
    for (std::string_view rest = std::string_view(folder).substr(top.size()); !rest.empty();) {
      const std::string_view part = text::TakeUntil(rest, files::kSeparator);
      if (part.empty()) continue;
      at->setExpanded(true);
      const std::string wanted = files::Join(BytesOf(*at), std::string(part));
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; i < at->childCount() && next == nullptr; ++i) {
        if (BytesOf(*at->child(i)) == wanted) next = at->child(i);
      }
      if (next == nullptr) break;
      at = next;
    }
    setCurrentItem(at);
    scrollToItem(at);
  }

 private:
  static QTreeWidgetItem* Entry(const std::string& path, const QString& label, const QIcon& icon) {
    auto* item = new QTreeWidgetItem(QStringList{label});
    item->setIcon(0, icon);
    item->setData(0, kBytesRole, QByteArray::fromStdString(path));
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
  }

  void Read(QTreeWidgetItem& item) {
    if (item.data(0, kReadRole).toBool()) return;
    item.setData(0, kReadRole, true);
    const std::string folder = BytesOf(item);
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    QList<QTreeWidgetItem*> children;
    for (const std::string& name : files::Subfolders(folder).value_or(std::vector<std::string>{})) {
      children << Entry(files::Join(folder, name), Q(name), icon);
    }
    if (children.isEmpty()) item.setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    item.addChildren(children);
  }
};

// The confirming button, the default one, enabled once there is something
// to confirm; it runs |confirm|, which accepts the dialog or leaves it open.
QPushButton* AddButtons(QDialog& dialog, QLayout& layout, QDialogButtonBox::StandardButton kind,
                        const std::function<void()>& confirm) {
  auto* buttons = new QDialogButtonBox(kind | QDialogButtonBox::Cancel, &dialog);
  QPushButton* ok = buttons->button(kind);
  ok->setDefault(true);
  ok->setEnabled(false);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, confirm);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(buttons);
  return ok;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether |name| in |folder| passes one filter pattern ("*.wav;*.mp3").
bool Passes(const std::string& folder, const std::string& name, const std::string& patterns) {
  bool any = false;
  for (std::string_view rest(patterns); !rest.empty();) {
    const std::string pattern = text::Trim(text::TakeUntil(rest, ';'));
    if (pattern.empty()) continue;
    any = true;
    if (pattern == "*" || pattern == "*.*") return true;
    // Linux programs carry no extension: the executable bit marks them.
    if (strcasecmp(pattern.c_str(), "*.exe") == 0) {
      if (access(files::Join(folder, name).c_str(), X_OK) == 0) return true;
      continue;
    }
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return !any;
}

}  // namespace

std::string PickFolder(QWidget* owner, const std::string& title) {
  QDialog dialog(owner);
  dialog.setObjectName("FolderPicker");
  dialog.setWindowTitle(Q(title));
  auto* layout = new QVBoxLayout(&dialog);
  // The caller's text stands above the tree, as the system's picker shows it.
  auto* heading = new QLabel(Q(title), &dialog);
  heading->setObjectName("Title");
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  auto* tree = new FolderTree(&dialog);
  layout->addWidget(tree);
  QPushButton* ok = AddButtons(dialog, *layout, QDialogButtonBox::Ok, [&] {
    if (files::IsFolder(tree->Picked())) dialog.accept();
  });
  // Only an existing folder can be confirmed.
  QObject::connect(tree, &QTreeWidget::itemSelectionChanged, &dialog,
                   [&] { ok->setEnabled(files::IsFolder(tree->Picked())); });
  dialog.resize(360, 440);
  if (dialog.exec() != QDialog::Accepted) return {};
  return tree->Picked();
}

std::string PickFile(QWidget* owner, const OpenFileRequest& request) {
  QDialog dialog(owner);
  dialog.setObjectName("FilePicker");
  dialog.setWindowTitle(Q(request.title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* panes = new QSplitter(&dialog);
  auto* tree = new FolderTree(panes);
  auto* list = new QListWidget(panes);
  list->setObjectName("Files");
  panes->setStretchFactor(1, 1);
  layout->addWidget(panes);

  auto* form = new QHBoxLayout;
  auto* name = new QLineEdit(&dialog);
  name->setObjectName("FileName");
  auto* types = new QComboBox(&dialog);
  types->setObjectName("FileTypes");
  for (const auto& filter : request.filters) types->addItem(Q(filter.description));
  auto* nameLabel = new QLabel(QLabel::tr("File &name:"), &dialog);
  nameLabel->setBuddy(name);
  form->addWidget(nameLabel);
  form->addWidget(name, 1);
  form->addWidget(types);
  layout->addLayout(form);
  // The folder whose files are listed, and the bytes of each listed name.
  std::string folder;
  std::vector<std::string> names;
  const auto fill = [&] {
    list->clear();
    names.clear();
    const int type = types->currentIndex();
    const std::string patterns = type >= 0 && type < static_cast<int>(request.filters.size())
                                     ? request.filters[static_cast<std::size_t>(type)].pattern
                                     : "*";
    const QIcon icon = dialog.style()->standardIcon(QStyle::SP_FileIcon);
    for (const std::string_view listed :
         files::MatchingFiles(folder, "*").value_or(files::NameList{})) {
      const std::string file(listed);
      if (!Passes(folder, file, patterns)) continue;
      names.push_back(file);
      list->addItem(new QListWidgetItem(icon, Q(file)));
    }
  };
  QObject::connect(tree, &QTreeWidget::itemSelectionChanged, &dialog, [&] {
    folder = tree->Picked();
    fill();
  });
  QObject::connect(types, &QComboBox::currentIndexChanged, &dialog, fill);
  QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [&](int row) {
    if (row >= 0) name->setText(list->item(row)->text());
  });
  // The chosen file's bytes: a listed name as the system gave it, else what
  // was typed, in the listed folder unless it is a full path.
  std::string chosen;
  QPushButton* open = AddButtons(dialog, *layout, QDialogButtonBox::Open, [&] {
    const int row = list->currentRow();
    std::string path;
    if (row >= 0 && name->text() == list->item(row)->text()) {
      path = files::Join(folder, names[static_cast<std::size_t>(row)]);
    } else {
      const std::string typed = name->text().toStdString();
      if (typed.empty()) return;
      path = typed[0] == files::kSeparator ? typed : files::Join(folder, typed);
    }
    if (files::IsFolder(path)) {
      tree->Reveal(files::CleanPath(path));
      name->clear();
      return;
    }
    // Only an existing file can be opened; the dialog stays for another try.
    if (!IsRegularFile(path)) return;
    chosen = path;
    dialog.accept();
  });
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, [&] { open->click(); });
  QObject::connect(name, &QLineEdit::textChanged, &dialog,
                   [&](const QString& text) { open->setEnabled(!text.isEmpty()); });

  tree->Reveal(request.initialDir.empty() ? files::CurrentFolder() : request.initialDir);
  dialog.resize(620, 420);
  // As in the system's dialog, the user types or picks a name at once.
  name->setFocus(Qt::OtherFocusReason);
  if (dialog.exec() != QDialog::Accepted) return {};
  // A path that does not fit the caller's buffer counts as no choice.
  if (request.maxPathLength > 0 &&
      text::Length(chosen) > static_cast<std::size_t>(request.maxPathLength)) {
    return {};
  }
  return chosen;
}

}  // namespace zopra::platform::qt
