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

// The open-file dialog: the folder tree and the files of the picked folder
// that pass the chosen filter side by side, the name to open and the
// filters below.
class FilePicker {
 public:
  FilePicker(QWidget* owner, const OpenFileRequest& request) : dialog_(owner), request_(request) {
    dialog_.setObjectName("FilePicker");
    dialog_.setWindowTitle(Q(request.title));
    auto* layout = new QVBoxLayout(&dialog_);
    AddPanes(*layout);
    AddNameRow(*layout);
    open_ = AddButtons(dialog_, *layout, QDialogButtonBox::Open, [this] { Confirm(); });
    Connect();
  }

  // The chosen file's bytes, or "" when the user cancels.
  std::string Pick() {
    tree_->Reveal(request_.initialDir.empty() ? files::CurrentFolder() : request_.initialDir);
    dialog_.resize(620, 420);
    // As in the system's dialog, the user types or picks a name at once.
    name_->setFocus(Qt::OtherFocusReason);
    if (dialog_.exec() != QDialog::Accepted) return {};
    return chosen_;
  }

 private:
  // The folder tree beside the list of files.
  void AddPanes(QVBoxLayout& layout) {
    auto* panes = new QSplitter(&dialog_);
    tree_ = new FolderTree(panes);
    list_ = new QListWidget(panes);
    list_->setObjectName("Files");
    panes->setStretchFactor(1, 1);
    layout.addWidget(panes);
  }

  // The name to open, with its label, and the filters.
  void AddNameRow(QVBoxLayout& layout) {
    auto* row = new QHBoxLayout;
    name_ = new QLineEdit(&dialog_);
    name_->setObjectName("FileName");
    types_ = new QComboBox(&dialog_);
    types_->setObjectName("FileTypes");
    for (const auto& filter : request_.filters) types_->addItem(Q(filter.description));
    auto* nameLabel = new QLabel(QLabel::tr("File &name:"), &dialog_);
    nameLabel->setBuddy(name_);
    row->addWidget(nameLabel);
    row->addWidget(name_, 1);
    row->addWidget(types_);
    layout.addLayout(row);
  }

  // A folder picked lists its files, as does a filter chosen; a file picked
  // gives its name, a double click opens it, and Open waits for a name.
  void Connect() {
    QObject::connect(tree_, &QTreeWidget::itemSelectionChanged, &dialog_, [this] {
      folder_ = tree_->Picked();
      ListFiles();
    });
    QObject::connect(types_, &QComboBox::currentIndexChanged, &dialog_, [this] { ListFiles(); });
    QObject::connect(list_, &QListWidget::currentRowChanged, &dialog_, [this](int row) {
      if (row >= 0) name_->setText(list_->item(row)->text());
    });
    QObject::connect(list_, &QListWidget::itemDoubleClicked, &dialog_, [this] { open_->click(); });
    QObject::connect(name_, &QLineEdit::textChanged, &dialog_,
                     [this](const QString& text) { open_->setEnabled(!text.isEmpty()); });
  }

  // The patterns of the chosen filter; all files when there is none.
  std::string Patterns() const {
    const int type = types_->currentIndex();
    return type >= 0 && type < static_cast<int>(request_.filters.size())
               ? request_.filters[static_cast<std::size_t>(type)].pattern
               : "*";
  }

  void ListFiles() {
    list_->clear();
    names_.clear();
    const std::string patterns = Patterns();
    const QIcon icon = dialog_.style()->standardIcon(QStyle::SP_FileIcon);
    for (const std::string_view listed :
         files::MatchingFiles(folder_, "*").value_or(files::NameList{})) {
      const std::string file(listed);
      if (!Passes(folder_, file, patterns)) continue;
      names_.push_back(file);
      list_->addItem(new QListWidgetItem(icon, Q(file)));
    }
  }

  // The bytes of the file named: a listed name as the system gave it, else
  // what was typed, in the listed folder unless it is a full path; "" when
  // nothing is named.
  std::string Named() const {
    const int row = list_->currentRow();
    if (row >= 0 && name_->text() == list_->item(row)->text()) {
      return files::Join(folder_, names_[static_cast<std::size_t>(row)]);
    }
    const std::string typed = name_->text().toStdString();
    if (typed.empty()) return {};
    return typed[0] == files::kSeparator ? typed : files::Join(folder_, typed);
  }

  // A folder named is opened in the tree; an existing file is chosen.
  void Confirm() {
    const std::string path = Named();
    if (path.empty()) return;
    if (files::IsFolder(path)) {
      tree_->Reveal(files::CleanPath(path));
      name_->clear();
      return;
    }
    // Only an existing file can be opened; the dialog stays for another try.
    if (!IsRegularFile(path)) return;
    chosen_ = path;
    dialog_.accept();
  }

  QDialog dialog_;
  const OpenFileRequest& request_;
  FolderTree* tree_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* types_ = nullptr;
  QPushButton* open_ = nullptr;
  // The folder whose files are listed, the bytes of each listed name, and
  // the file chosen.
  std::string folder_;
  std::vector<std::string> names_;
  std::string chosen_;
};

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
  const std::string chosen = FilePicker(owner, request).Pick();
  // A path that does not fit the caller's buffer counts as no choice.
  if (request.maxPathLength > 0 &&
      text::Length(chosen) > static_cast<std::size_t>(request.maxPathLength)) {
    return {};
  }
  return chosen;
}

}  // namespace zopra::platform::qt
