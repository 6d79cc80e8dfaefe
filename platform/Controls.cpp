/*
 * Holds the state of a window's controls and reports changes to it. A setter stores the new state,
 * then calls Notify for the observer, and setters of a selection, value or path go on to raise the
 * control's own event, so both listeners already read the new state. Many setters return early
 * when nothing would change, which also stops handlers that set each other's controls from going
 * round forever. The folder and file lists only mark themselves stale when their path changes, and
 * read the disk when they are next asked for their contents.
 */
#include "platform/Controls.h"

#include <algorithm>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace zopra::platform {
namespace {
// Lets List return a reference for an index that is out of range; a temporary string would be gone
// before the caller read it.
const std::string kEmpty;

// The sign is tested before the cast, since -1 as a std::size_t would be a huge number.
bool InRange(int index, std::size_t size) {
  return index >= 0 && static_cast<std::size_t>(index) < size;
}
}  // namespace

// |place| is stored twice: place_ moves with SetPlace, while made_ stays as the base that Offset
// counts from.
Control::Control(Window& owner, ControlKind kind, std::string name, Rect place, Parent parent)
    : owner_(owner),
      kind_(kind),
      name_(std::move(name)),
      place_(place),
      made_(place),
      parent_(parent) {
  // Runs before the derived class is built, so the owner gets a pointer to a control that is not
  // yet complete.
  owner_.Register(this);
}

// The owner is held by reference and called here, so it must still exist when a control is
// destroyed.
Control::~Control() { owner_.Unregister(this); }

namespace {

// The kinds listed show contents rather than a caption, so AccessibleName looks around them for a
// name. A new kind falls under the default and is taken to name itself; one without a caption must
// be added to the list.
bool HasOwnCaption(ControlKind kind) {
  switch (kind) {
    case ControlKind::TextBox:
    case ControlKind::ListBox:
    case ControlKind::ComboBox:
    case ControlKind::DriveList:
    case ControlKind::DirList:
    case ControlKind::FileList:
    case ControlKind::ReportList:
    case ControlKind::TextPane:
    case ControlKind::ProgressBar:
      return false;
    default:
      return true;
  }
}

// A caption as read aloud: without the '&' that marks an access key.
std::string Spoken(const std::string& caption) {
  std::string spoken;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Skips the mark and keeps what follows: "&Open" gives "Open" and "A && B" gives "A & B". An
    // '&' at the very end marks nothing and stays.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    spoken += caption[i];
  }
  return spoken;
}

}  // namespace

// Tries, in order, the name set by hand, the label listed just before this control, and the
// caption of the frame or tab that holds it. The order of the owner's list therefore matters: a
// control put between a label and its box takes the label's name away from the box.
std::string Control::AccessibleName() const {
  // A control never shown has nothing to be told by.
  if (!accessibleName_.empty() || HasOwnCaption(kind_) || !visible_) return accessibleName_;
  const auto& controls = owner_.Controls();
  const auto self = std::find(controls.begin(), controls.end(), this);
  // The first control has none before it, and one not found has no place to step back from.
  if (self != controls.begin() && self != controls.end()) {
    const Control& before = **(self - 1);
    // A label in another container or on another tab page can be next in the list without
    // belonging to this control.
    if (before.Kind() == ControlKind::Label && before.Container() == Container() &&
        before.TabPage() == TabPage()) {
      const std::string caption = Spoken(static_cast<const Label&>(before).Caption());
      if (!caption.empty()) return caption;
    }
  }
  const Control* holder = Container();
  if (holder == nullptr) return {};
  if (holder->Kind() == ControlKind::Frame) {
    return Spoken(static_cast<const Frame*>(holder)->Caption());
  }
  if (holder->Kind() == ControlKind::TabControl) {
    const auto& tabs = static_cast<const TabControl*>(holder)->Captions();
    // The page may be -1 or past the last caption; the result is then empty.
    if (TabPage() >= 0 && TabPage() < static_cast<int>(tabs.size())) return Spoken(tabs[TabPage()]);
  }
  return {};
}

// Leaves made_ alone, so a moved control can still be placed from where it began.
void Control::SetPlace(const Rect& place) {
  if (place_ == place) return;
  place_ = place;
  Notify(Change::Place);
}

// Counts from the made place, not the current one, so repeated calls don't add up: a control made
// at left 10 is at 15 after |dx| 5, however often that is applied.
void Offset(Control& control, int dx, int dy, int dw, int dh) {
  const Rect& made = control.MadePlace();
  control.SetPlace({made.left + dx, made.top + dy, made.width + dw, made.height + dh});
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Notify(Change::Visible);
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A timer reports its switching on and off as a change of its own kind, so the observer can tell
  // it from a control being greyed.
  Notify(kind_ == ControlKind::Timer ? Change::Timer : Change::Enabled);
}

void Control::Notify(Change change) {
  if (observer_ != nullptr) observer_->ControlChanged(*this, change);
}

// Shared by the lists with a single current row; |current| is the caller's own index. An index out
// of range becomes -1, no row, and that still raises |click| if a row was current before. The
// index is stored before either call, so handlers read the new one.
void Control::MoveListIndex(int& current, int index, std::size_t count, Event<>& click) {
  if (!InRange(index, count)) index = -1;
  if (current == index) return;
  current = index;
  Notify(Change::Selection);
  click();
}

Button::Button(Window& owner, std::string name, Rect place, std::string caption, Parent parent)
    : Control(owner, ControlKind::Button, std::move(name), place, parent),
      caption_(std::move(caption)) {}

void Button::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Notify(Change::Caption);
}

CheckBox::CheckBox(Window& owner, std::string name, Rect place, std::string caption,
                   Parent parent)
    : Control(owner, ControlKind::CheckBox, std::move(name), place, parent),
      caption_(std::move(caption)) {}

void CheckBox::SetValue(int value) {
  // Any value but 0 counts as 1, so going from 1 to 5 is no change and raises no Click.
  value = value != 0 ? 1 : 0;
  if (value_ == value) return;
  value_ = value;
  Notify(Change::Value);
  Click();
}

TextBox::TextBox(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::TextBox, std::move(name), place, parent) {}

void TextBox::SetText(std::string text) {
  // Cut before the comparison below, so a long text whose allowed part equals the present text
  // raises nothing. A maxLength_ of 0 sets no limit.
  if (maxLength_ > 0 && text::Length(text) > static_cast<std::size_t>(maxLength_)) {
    text = text::Left(text, static_cast<std::size_t>(maxLength_));
  }
  if (text_ == text) return;
  text_ = std::move(text);
  Notify(Change::Value);
  Change();
}

Label::Label(Window& owner, std::string name, Rect place, std::string caption, Parent parent)
    : Control(owner, ControlKind::Label, std::move(name), place, parent),
      caption_(std::move(caption)) {}

void Label::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Notify(Change::Caption);
}

Frame::Frame(Window& owner, std::string name, Rect place, std::string caption, Parent parent)
    : Control(owner, ControlKind::Frame, std::move(name), place, parent),
      caption_(std::move(caption)) {}

void Frame::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Notify(Change::Caption);
}

Line::Line(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::Line, std::move(name), place, parent) {}

Picture::Picture(Window& owner, std::string name, Rect place, std::string image, Parent parent)
    : Control(owner, ControlKind::Picture, std::move(name), place, parent),
      image_(std::move(image)) {}

ListBox::ListBox(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::ListBox, std::move(name), place, parent) {}

// Binary search over stored_, which is kept sorted by index and holds only the rows that were
// given a text. Null means the row shows blank_, or doesn't exist.
const ListBox::Entry* ListBox::Find(int index) const {
  const auto at = std::lower_bound(stored_.begin(), stored_.end(), index,
                                   [](const Entry& entry, int i) { return entry.index < i; });
  return at != stored_.end() && at->index == index ? &*at : nullptr;
}

// Three cases: no such row gives an empty string, a row with its own text gives that, and any
// other row gives the shared blank_ text.
const std::string& ListBox::List(int index) const {
  if (!InRange(index, static_cast<std::size_t>(count_))) return kEmpty;
  const Entry* entry = Find(index);
  return entry != nullptr ? entry->text : blank_;
}

bool ListBox::Stored(int index) const { return Find(index) != nullptr; }

void ListBox::SetList(int index, std::string text) {
  if (!InRange(index, static_cast<std::size_t>(count_))) return;
  // Finds the row's entry or the spot where it belongs; inserting there keeps stored_ sorted, as
  // Find needs.
  const auto at = std::lower_bound(stored_.begin(), stored_.end(), index,
                                   [](const Entry& entry, int i) { return entry.index < i; });
  if (at != stored_.end() && at->index == index) {
    at->text = std::move(text);
  } else {
    stored_.insert(at, Entry{index, std::move(text)});
  }
  Notify(Change::Items);
}

void ListBox::AddItem(std::string text) {
  // The new index, the old count_, is above those already stored, so adding at the end keeps the
  // order.
  stored_.push_back(Entry{count_++, std::move(text)});
  Notify(Change::Items);
}

void ListBox::Clear() { SetItems({}); }

void ListBox::SetItems(std::vector<std::string> items) {
  stored_.clear();
  stored_.reserve(items.size());
  for (auto& item : items)
    stored_.push_back(Entry{static_cast<int>(stored_.size()), std::move(item)});
  count_ = static_cast<int>(stored_.size());
  // The current row is dropped without a Click; only the observer hears of it.
  listIndex_ = -1;
  Notify(Change::Items);
}

// Makes |count| rows that share one text and stores none of them, so a million rows cost no more
// than ten until SetList gives some their own. The old storage is released too, and a negative
// count gives an empty list.
void ListBox::SetBlankItems(int count, std::string blank) {
  stored_.clear();
  stored_.shrink_to_fit();
  count_ = std::max(count, 0);
  blank_ = std::move(blank);
  listIndex_ = -1;
  Notify(Change::Items);
}

void ListBox::SetListIndex(int index) {
  MoveListIndex(listIndex_, index, static_cast<std::size_t>(count_), Click);
}

ComboBox::ComboBox(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::ComboBox, std::move(name), place, parent) {}

const std::string& ComboBox::List(int index) const {
  return InRange(index, items_.size()) ? items_[index] : kEmpty;
}

void ComboBox::AddItem(std::string text) {
  if (less_) {
    // With an order set, the item goes after those equal to it, so equal items stay in the order
    // they were added. This relies on items_ already being sorted by less_.
    items_.insert(std::upper_bound(items_.begin(), items_.end(), text, less_), std::move(text));
  } else {
    items_.push_back(std::move(text));
  }
  Notify(Change::Items);
}

void ComboBox::Clear() {
  items_.clear();
  listIndex_ = -1;
  Notify(Change::Items);
}

void ComboBox::SetListIndex(int index) {
  MoveListIndex(listIndex_, index, items_.size(), Click);
}

// Starts with an empty set of volumes, so the methods that use volumes_ without a check work
// before SetEntries is called.
DriveList::DriveList(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::DriveList, std::move(name), place, parent),
      volumes_(std::make_shared<drives::FixedVolumes>(std::vector<std::string>{})) {}

void DriveList::SetEntries(std::vector<std::string> drives) {
  SetEntries(std::make_shared<drives::FixedVolumes>(std::move(drives)));
}

// |volumes| must not be null, as the other methods use it unchecked. The chosen drive and the
// remembered folders are kept.
void DriveList::SetEntries(std::shared_ptr<drives::Volumes> volumes) {
  volumes_ = std::move(volumes);
  Notify(Change::Items);
}

const std::vector<std::string>& DriveList::Entries() const { return volumes_->Entries(); }

bool DriveList::SetDrive(const std::string& path) { return Pick(volumes_->DriveOf(path)); }

bool DriveList::Follow(const std::string& folder) {
  const std::string drive = volumes_->DriveOf(folder);
  // Remembered before Pick, so a Change handler that asks for CurrentFolder gets this folder. It
  // is also updated when the drive stays the same and Pick raises nothing.
  if (!drive.empty()) folders_[drive] = folder;
  return Pick(drive);
}

bool DriveList::Pick(const std::string& drive) {
  if (drive.empty()) return false;
  if (drive == drive_) return true;
  drive_ = drive;
  Notify(Change::Value);
  Change();
  return true;
}

// The folder last followed on this drive wins; |workingFolder| matters only for a drive with none
// remembered.
std::string DriveList::CurrentFolder(const std::string& workingFolder) const {
  if (const auto found = folders_.find(drive_); found != folders_.end()) return found->second;
  return drives::CurrentFolderOf(*volumes_, drive_, workingFolder);
}

DirList::DirList(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::DirList, std::move(name), place, parent) {}

// False leaves the old path and entries in place: the path was empty, relative or could not be
// opened. The folder already shown gives true without being read again; Reread is for that.
bool DirList::SetPath(const std::string& path) {
  const std::string folder = files::CleanPath(path);
  if (folder.empty() || folder[0] != files::kSeparator) return false;
  if (folder == path_) return true;
  if (!files::CanOpenFolder(folder)) return false;
  path_ = folder;
  stale_ = true;
  Notify(Change::Items);
  Change();
  return true;
}

void DirList::Reread() {
  // With no path there is nothing to read, and Entries must not start its walk to the root from an
  // empty string.
  stale_ = !path_.empty();
  Notify(Change::Items);
}

// Builds the list on the first call after a change and keeps it for later ones. For /usr/lib the
// entries are "/" at depth 0, "usr" at 1 and "lib" at 2, all open, then the subfolders of lib at
// depth 3.
const std::vector<DirEntry>& DirList::Entries() const {
  if (!stale_) return entries_;
  stale_ = false;
  entries_.clear();
  // The open folders from the root down to the current one, then its subfolders.
  std::vector<std::string> chain;
  // Ends only at "/", which holds because SetPath accepts absolute paths only.
  for (std::string at = path_;; at = files::Parent(at)) {
    chain.push_back(at);
    if (at == "/") break;
  }
  int depth = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it, ++depth) {
    const std::string& at = *it;
    const std::string label = at == "/" ? "/" : at.substr(at.rfind(files::kSeparator) + 1);
    entries_.push_back(DirEntry{label, at, depth, true});
  }
  // When the file list shows the same folder, what its scan noted about folders is handed on. Seen
  // may trigger that scan; for another path its notes would be about the wrong folder.
  const files::SeenFolders* seen =
      files_ != nullptr && files_->Path() == path_ ? &files_->Seen() : nullptr;
  // If the subfolders can't be read, the open folders above are still listed.
  for (auto& child : files::Subfolders(path_, seen).value_or(std::vector<std::string>{})) {
    entries_.push_back(DirEntry{child, files::Join(path_, child), depth, false});
  }
  return entries_;
}

FileList::FileList(Window& owner, std::string name, Rect place, std::string pattern,
                   Parent parent)
    : Control(owner, ControlKind::FileList, std::move(name), place, parent),
      pattern_(std::move(pattern)) {}

void FileList::SetPath(std::string path) {
  path_ = files::TrimSeparator(std::move(path));
  Reread();
}

// Drops names, marks and current row together, since row numbers mean nothing in a new listing.
// The folder is read again by the next method that calls Load.
void FileList::Reread() {
  stale_ = true;
  names_ = {};
  selected_ = {};
  listIndex_ = -1;
  Notify(Change::Items);
}

// Called first by the methods that use names_, selected_ or seen_. It keeps one mark per name, so
// an index valid for one is valid for the other; a folder that can't be read gives an empty list.
void FileList::Load() const {
  if (!stale_) return;
  stale_ = false;
  names_ = files::MatchingFiles(path_, pattern_, &seen_).value_or(files::NameList{});
  selected_.assign(names_.size(), 0);
}

const files::NameList& FileList::Names() const {
  Load();
  return names_;
}

const files::SeenFolders& FileList::Seen() const {
  Load();
  return seen_;
}

std::vector<std::string> FileList::Items() const {
  const auto& names = Names();
  return std::vector<std::string>(names.begin(), names.end());
}

std::string_view FileList::List(int index) const {
  Load();
  return InRange(index, names_.size()) ? names_[static_cast<std::size_t>(index)]
                                       : std::string_view();
}

bool FileList::Selected(int index) const {
  Load();
  return InRange(index, selected_.size()) && selected_[index] != 0;
}

void FileList::SetSelected(int index, bool selected) {
  Load();
  if (!InRange(index, selected_.size()) || (selected_[index] != 0) == selected) return;
  selected_[index] = selected ? 1 : 0;
  Notify(Change::Selection);
}

// Replaces the whole selection with one notification at most. Ranges include both ends, may
// overlap and are clipped to the list: with 5 rows, 3 to 9 marks rows 3 and 4, and -2 to 1 marks
// rows 0 and 1.
void FileList::SetSelection(const std::vector<RowRange>& ranges) {
  Load();
  const int count = static_cast<int>(selected_.size());
  std::vector<char> marks(selected_.size(), 0);
  for (const RowRange& range : ranges) {
    const int first = std::max(range.first, 0);
    const int last = std::min(range.last, count - 1);
    if (first <= last) std::fill(marks.begin() + first, marks.begin() + last + 1, 1);
  }
  if (marks == selected_) return;
  selected_ = std::move(marks);
  Notify(Change::Selection);
}

void FileList::SetListIndex(int index) {
  // Without this a stale list would have no names yet, and any index would turn into -1.
  Load();
  MoveListIndex(listIndex_, index, names_.size(), Click);
}

void FileList::PickForMenu(int row) {
  Load();
  if (!InRange(row, names_.size())) return;
  // A row already in the selection leaves it whole, so a menu can act on several files; a row
  // outside it becomes the only one selected.
  if (!Selected(row)) SetSelection({RowRange{row, row}});
  SetListIndex(row);
}

void FileList::PressMouse(int button, int shift, float x, float y, int row) {
  // Set only while the MouseDown handlers run, so they can learn the row; -1 at other times.
  pressedRow_ = row;
  MouseDown(button, shift, x, y);
  pressedRow_ = -1;
}

TabControl::TabControl(Window& owner, std::string name, Rect place,
                       std::vector<std::string> captions, Parent parent)
    : Control(owner, ControlKind::TabControl, std::move(name), place, parent),
      captions_(std::move(captions)) {}

void TabControl::StepTab(int step) {
  const int count = Tabs();
  if (count == 0) return;
  // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
  // count: from tab 0 of 3, step -1 gives -1, then 2, then 2.
  SetTab(((tab_ + step) % count + count) % count);
}

// True means |tab| is now current, even if it already was and no Click was raised. Handlers get
// the tab that was left.
bool TabControl::SetTab(int tab) {
  if (!InRange(tab, captions_.size())) return false;
  if (tab == tab_) return true;
  const int previous = tab_;
  tab_ = tab;
  Notify(Change::Value);
  Click(previous);
  return true;
}

Timer::Timer(Window& owner, std::string name, int intervalMs)
    : Control(owner, ControlKind::Timer, std::move(name), Rect{}, Parent{}),
      interval_(intervalMs) {}

ProgressBar::ProgressBar(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::ProgressBar, std::move(name), place, parent) {}

void ProgressBar::SetMax(int max) {
  max = std::max(max, 0);
  // A lower maximum pulls the value down with it, and both are stored before the single
  // notification: value 80 with a new maximum of 50 becomes 50.
  const int value = std::min(value_, max);
  if (max == max_ && value == value_) return;
  max_ = max;
  value_ = value;
  Notify(Change::Value);
}

void ProgressBar::SetValue(int value) {
  // std::clamp needs an upper bound not below the lower one, which is why SetMax turns a negative
  // maximum into 0.
  value = std::clamp(value, 0, max_);
  if (value == value_) return;
  value_ = value;
  Notify(Change::Value);
}

namespace {
// Gives Row something lasting to refer to when the index is out of range.
const ReportRow kEmptyRow;
}  // namespace

ReportList::ReportList(Window& owner, std::string name, Rect place,
                       std::vector<ReportColumn> columns, Parent parent)
    : Control(owner, ControlKind::ReportList, std::move(name), place, parent),
      columns_(std::move(columns)) {}

const ReportRow& ReportList::Row(int index) const {
  return InRange(index, rows_.size()) ? rows_[index] : kEmptyRow;
}

void ReportList::SetRows(std::vector<ReportRow> rows) {
  rows_ = std::move(rows);
  listIndex_ = -1;
  Notify(Change::Items);
}

void ReportList::SetRow(int index, ReportRow row) {
  // An equal row is skipped, so refreshing a table with unchanged data notifies nobody.
  if (!InRange(index, rows_.size()) || rows_[index] == row) return;
  rows_[index] = std::move(row);
  // Tells the observer which row to update, and holds only during Notify. The current row is kept,
  // unlike in SetRows.
  changedRow_ = index;
  Notify(Change::Value);
  changedRow_ = -1;
}

void ReportList::SetListIndex(int index) {
  MoveListIndex(listIndex_, index, rows_.size(), Click);
}

TextPane::TextPane(Window& owner, std::string name, Rect place, Parent parent)
    : Control(owner, ControlKind::TextPane, std::move(name), place, parent) {}

// Text may arrive cut in the middle of a character. The unfinished bytes wait in partial_ and go
// in front of the next piece, so text_ holds only what CompletePrefix accepted, and a piece that
// completes nothing raises no change.
void TextPane::Append(std::string_view text) {
  if (text.empty()) return;
  std::string incoming = std::move(partial_);
  incoming.append(text);
  const std::size_t complete = text::CompletePrefix(incoming);
  partial_ = incoming.substr(complete);
  incoming.resize(complete);
  if (incoming.empty()) return;
  text_ += incoming;
  if (text_.size() > limit_) {
    // Drop whole lines from the front; a single line longer than the limit
    // is cut at a character.
    std::size_t cut = text_.size() - limit_;
    // With a limit of 10 and 15 bytes, cut starts at 5; a line break at 7 moves it to 8 and leaves
    // 7 bytes. A break that is the very last byte isn't used, as cutting after it would empty the
    // pane.
    const std::size_t line = text_.find('\n', cut);
    if (line != std::string::npos && line + 1 < text_.size()) {
      cut = line + 1;
    } else {
      while (cut < text_.size() && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) ++cut;
    }
    text_.erase(0, cut);
    // Counts the bytes dropped so far, so start_ plus a position in text_ gives the position since
    // the last Clear.
    start_ += cut;
  }
  Notify(Change::Value);
}

void TextPane::Clear() {
  text_.clear();
  partial_.clear();
  start_ = 0;
  // Positions start again from 0 here, so the new generation tells them apart from those before
  // the Clear.
  ++generation_;
  Notify(Change::Items);
}

}  // namespace zopra::platform
