#pragma once

// Control models. A window class owns these as members; a toolkit renders
// them. Setting a value from code runs the same event as a user's change,
// once per actual change, so handlers behave alike under every toolkit.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Drives.h"
#include "platform/Event.h"
#include "platform/Files.h"

namespace zopra::platform {

class Window;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ControlKind {
  Button,
  CheckBox,
  TextBox,
  Label,
  Frame,
  Line,
  Picture,
  ListBox,
  ComboBox,
  DriveList,
  DirList,
  FileList,
  TabControl,
  Timer,
  ProgressBar,
  ReportList,
  TextPane,
};

// What changed, so a view can update only that.
enum class Change {
  Value,
  Items,
  Selection,
  Caption,
  Visible,
  Enabled,
  Focus,
  Redraw,
  Timer,
  Place,
};

class Control;
class FileList;

class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void ControlChanged(Control& control, Change change) = 0;
};

// Where a control sits: in the window's client area, in a frame, or on one
// page of a tab control. Places are relative to that container.
struct Parent {
  Control* container = nullptr;
  int tab = -1;
};
inline Parent In(Control& container, int tab = -1) { return Parent{&container, tab}; }

enum class Align { Left, Right, Center };

class Control {
 public:
  Control(Window& owner, ControlKind kind, std::string name, Rect place, Parent parent);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  Window& Owner() const { return owner_; }
  const Rect& Place() const { return place_; }
  // Where it was made to stand: its place at its window's made size.
  const Rect& MadePlace() const { return made_; }
  // Moves the control within its container, as a window's layout does when
  // the window is resized.
  void SetPlace(const Rect& place);
  Control* Container() const { return parent_.container; }
  int TabPage() const { return parent_.tab; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Bold() const { return bold_; }
  void SetBold(bool bold) { bold_ = bold; }

  void SetFocus() { Notify(Change::Focus); }
  void Refresh() { Notify(Change::Redraw); }

  // What a screen reader calls the control. Unless set, a control without a
  // caption of its own (a list, a drop-down, a text box) takes the caption
  // of the label just before it in tab order within its container, else that
  // of the frame or tab page holding it, as the label a user reads beside it.
  std::string AccessibleName() const;
  void SetAccessibleName(std::string name) { accessibleName_ = std::move(name); }

  void SetObserver(ControlObserver* observer) { observer_ = observer; }

 protected:
  void Notify(Change change);
  // A list's current item moves to |index|, or to none when it is out of
  // range; a move notifies, then runs |click| once.
  void MoveListIndex(int& current, int index, std::size_t count, Event<>& click);

 private:
  Window& owner_;
  ControlKind kind_;
  std::string name_;
  Rect place_;
  Rect made_;
  Parent parent_;
  bool visible_ = true;
  bool enabled_ = true;
  bool bold_ = false;
  std::string accessibleName_;
  ControlObserver* observer_ = nullptr;
};

// Puts |control| at its made place moved by |dx|, |dy| and grown by |dw|,
// |dh|: how a window's layout hands out the room a larger window has.
void Offset(Control& control, int dx, int dy, int dw = 0, int dh = 0);

class Button : public Control {
 public:
  Button(Window& owner, std::string name, Rect place, std::string caption, Parent parent = {});
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool Default() const { return default_; }
  void SetDefault(bool isDefault) { default_ = isDefault; }
  // A press, by the user or from code.
  void PerformClick() { Click(); }
  Event<> Click;

 private:
  std::string caption_;
  bool default_ = false;
};

class CheckBox : public Control {
 public:
  CheckBox(Window& owner, std::string name, Rect place, std::string caption, Parent parent = {});
  const std::string& Caption() const { return caption_; }
  int Value() const { return value_; }  // 0 unticked, 1 ticked
  void SetValue(int value);             // runs Click when the state changes
  Event<> Click;

 private:
  std::string caption_;
  int value_ = 0;
};

class TextBox : public Control {
 public:
  TextBox(Window& owner, std::string name, Rect place, Parent parent = {});
  const std::string& Text() const { return text_; }
  void SetText(std::string text);  // cut to MaxLength characters; runs Change when it differs
  int MaxLength() const { return maxLength_; }  // characters; 0 is no limit
  void SetMaxLength(int maxLength) { maxLength_ = maxLength; }
  Event<> Change;

 private:
  std::string text_;
  int maxLength_ = 0;
};

class Label : public Control {
 public:
  Label(Window& owner, std::string name, Rect place, std::string caption, Parent parent = {});
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  Align Alignment() const { return align_; }
  void SetAlignment(Align align) { align_ = align; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wrap) { wordWrap_ = wrap; }
  bool Border() const { return border_; }
  void SetBorder(bool border) { border_ = border; }
  // Empty: the container's background shows through.
  const std::string& BackColor() const { return backColor_; }
  void SetBackColor(std::string colour) { backColor_ = std::move(colour); }

 private:
  std::string caption_;
  Align align_ = Align::Left;
  bool wordWrap_ = false;
  bool border_ = false;
  std::string backColor_;
};

class Frame : public Control {
 public:
  Frame(Window& owner, std::string name, Rect place, std::string caption, Parent parent = {});
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

 private:
  std::string caption_;
};

// An etched separator line.
class Line : public Control {
 public:
  Line(Window& owner, std::string name, Rect place, Parent parent = {});
};

// A picture by resource name ("icon", "splash").
class Picture : public Control {
 public:
  Picture(Window& owner, std::string name, Rect place, std::string image, Parent parent = {});
  const std::string& Image() const { return image_; }

 private:
  std::string image_;
};

// Entries that have no text of their own read as the list's blank text and
// cost nothing, so a long list of blank entries is as cheap as its count.
class ListBox : public Control {
 public:
  ListBox(Window& owner, std::string name, Rect place, Parent parent = {});
  int ListCount() const { return count_; }
  const std::string& List(int index) const;  // "" outside the list
  // Whether the entry holds a text of its own rather than the blank one.
  bool Stored(int index) const;
  void SetList(int index, std::string text);
  void AddItem(std::string text);
  void Clear();
  // Replaces all items at once; a view redraws once.
  void SetItems(std::vector<std::string> items);
  // Replaces all items by |count| entries that read as |blank| until SetList
  // gives them a text.
  void SetBlankItems(int count, std::string blank);
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int index);  // runs Click when it changes
  Event<> Click;

 private:
  struct Entry {
    int index;
    std::string text;
  };
  const Entry* Find(int index) const;

  int count_ = 0;
  std::string blank_;
  std::vector<Entry> stored_;  // by index
  int listIndex_ = -1;
};

// A drop-down list from which an entry can only be picked.
class ComboBox : public Control {
 public:
  ComboBox(Window& owner, std::string name, Rect place, Parent parent = {});
  int ListCount() const { return static_cast<int>(items_.size()); }
  const std::string& List(int index) const;
  // Adds at the end, or at its place in the order of a sorted list.
  void AddItem(std::string text);
  // Makes the list keep its entries in the order |less| gives.
  void SetSorted(std::function<bool(const std::string&, const std::string&)> less) {
    less_ = std::move(less);
  }
  void Clear();
  const std::vector<std::string>& Items() const { return items_; }
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int index);  // -1 for none; runs Click when it changes
  std::string Text() const { return List(listIndex_); }
  Event<> Click;

 private:
  std::vector<std::string> items_;
  int listIndex_ = -1;
  std::function<bool(const std::string&, const std::string&)> less_;
};

// The drives of the system; on Linux each entry is a folder standing for a
// volume (see platform/Drives.h).
class DriveList : public Control {
 public:
  DriveList(Window& owner, std::string name, Rect place, Parent parent = {});
  void SetEntries(std::vector<std::string> drives);
  // The entries are asked for only when shown or looked through.
  void SetEntries(std::shared_ptr<drives::Volumes> volumes);
  const std::vector<std::string>& Entries() const;
  drives::Volumes& Source() const { return *volumes_; }
  const std::string& Drive() const { return drive_; }
  // Picks the entry that holds |path|; runs Change when the drive changes.
  // False when no entry holds it.
  bool SetDrive(const std::string& path);
  // A folder list opened |folder|: it becomes the current folder of the
  // drive that holds it, and that drive is picked as SetDrive does. So a
  // drive change run by it finds the folder list already where it goes.
  bool Follow(const std::string& folder);
  // The picked drive's current folder: the last one followed on it; before
  // any, |workingFolder| when it lies on the drive, else the drive's own
  // folder.
  std::string CurrentFolder(const std::string& workingFolder) const;
  Event<> Change;

 private:
  bool Pick(const std::string& drive);

  std::shared_ptr<drives::Volumes> volumes_;
  std::string drive_;
  std::map<std::string, std::string> folders_;  // drive -> its current folder
};

struct DirEntry {
  std::string label;  // the folder's own name ("/" for the root)
  std::string path;   // its full path
  int depth = 0;      // indentation level
  bool open = false;  // an ancestor of the current folder, or the current folder itself
};

// The folder tree down to the current folder and that folder's subfolders.
class DirList : public Control {
 public:
  DirList(Window& owner, std::string name, Rect place, Parent parent = {});
  const std::string& Path() const { return path_; }
  // Opens a folder, taken in its clean form (files::CleanPath); runs Change
  // when it differs from the current one. False, with nothing changed, when
  // the folder cannot be opened.
  bool SetPath(const std::string& path);
  // Read when first asked for, so that a list nobody looks at costs nothing.
  const std::vector<DirEntry>& Entries() const;
  // Re-reads the subfolders of the current folder.
  void Reread();
  // Takes the subfolders from |files|'s read while both stand on the same
  // folder, so that a big folder is read once for both lists.
  void ShareReads(const FileList& files) { files_ = &files; }
  Event<> Change;

 private:
  std::string path_;
  const FileList* files_ = nullptr;
  mutable std::vector<DirEntry> entries_;
  mutable bool stale_ = false;
};

// Rows first to last, both included.
struct RowRange {
  int first = 0;
  int last = 0;
};

// The files of one folder matching a pattern, regardless of case, in name
// order regardless of case; hidden files are left out. Extended multiple
// selection: each item carries a selection mark, and one item may be current.
class FileList : public Control {
 public:
  FileList(Window& owner, std::string name, Rect place, std::string pattern, Parent parent = {});
  const std::string& Path() const { return path_; }
  void SetPath(std::string path);
  const std::string& Pattern() const { return pattern_; }
  // Reads the folder again, clearing the selection. The names are read when
  // first asked for.
  void Reread();
  int ListCount() const { return static_cast<int>(Names().size()); }
  std::string_view List(int index) const;  // "" outside the list
  const files::NameList& Names() const;
  // A copy of every name.
  std::vector<std::string> Items() const;
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);
  // Selects exactly the rows of |ranges| (which may overlap) and no others.
  void SetSelection(const std::vector<RowRange>& ranges);
  int ListIndex() const { return listIndex_; }  // the current item, -1 for none
  void SetListIndex(int index);
  // Makes |row| what a pop-up menu acts on, as a file manager does on a
  // right click: it becomes the current item, and the only one selected
  // unless it is selected already, so a selection of several survives a
  // right click on one of its rows. Nothing changes outside the list.
  void PickForMenu(int row);
  // A user's press of a mouse button (1 left, 2 right) over |row|, -1 when
  // no row is there: runs MouseDown while PressedRow tells the row.
  void PressMouse(int button, int shift, float x, float y, int row);
  int PressedRow() const { return pressedRow_; }
  Event<int, int, float, float> MouseDown;
  // The user asked for the list's pop-up menu from the keyboard.
  Event<> MenuKey;
  Event<> Click;
  // Files or folders dropped on the list, full paths in the order given.
  void PerformDrop(const std::vector<std::string>& paths) { DragDrop(paths); }
  Event<const std::vector<std::string>&> DragDrop;
  // The subfolders the last read of the folder saw.
  const files::SeenFolders& Seen() const;

 private:
  void Load() const;
  std::string path_;
  std::string pattern_;
  mutable files::NameList names_;
  mutable files::SeenFolders seen_;
  mutable std::vector<char> selected_;
  mutable bool stale_ = false;
  int listIndex_ = -1;
  int pressedRow_ = -1;
};

class TabControl : public Control {
 public:
  TabControl(Window& owner, std::string name, Rect place, std::vector<std::string> captions,
             Parent parent = {});
  const std::vector<std::string>& Captions() const { return captions_; }
  int Tabs() const { return static_cast<int>(captions_.size()); }
  int Tab() const { return tab_; }
  // Runs Click with the previous tab when the tab changes; false when |tab| is
  // outside the tabs.
  bool SetTab(int tab);
  // Moves |step| tabs on (back when negative), round from the last tab to
  // the first and from the first to the last.
  void StepTab(int step);
  Event<int> Click;

 private:
  std::vector<std::string> captions_;
  int tab_ = 0;
};

class Timer : public Control {
 public:
  Timer(Window& owner, std::string name, int intervalMs);
  int Interval() const { return interval_; }
  bool TimerEnabled() const { return Enabled() && interval_ > 0; }
  // A tick, from the toolkit's clock or from a test.
  void Fire() { Tick(); }
  Event<> Tick;

 private:
  int interval_;
};

// A bar that fills from 0 to Max as work is done.
class ProgressBar : public Control {
 public:
  ProgressBar(Window& owner, std::string name, Rect place, Parent parent = {});
  int Max() const { return max_; }
  int Value() const { return value_; }
  // Each keeps 0 <= Value <= Max; a view hears of a change only.
  void SetMax(int max);
  void SetValue(int value);

 private:
  int max_ = 100;
  int value_ = 0;
};

// What a view draws before a report row's text.
enum class RowMark { None, Waiting, Working, Done, Failed, Stopped };

struct ReportColumn {
  std::string caption;
  int width = 0;  // pixels; 0 for the last column, which takes the rest
};

struct ReportRow {
  std::vector<std::string> cells;  // one per column
  RowMark mark = RowMark::None;
  std::string tip;  // shown when the pointer rests on the row; "" for none
  friend bool operator==(const ReportRow&, const ReportRow&) = default;
};

// Rows of text under column headings, such as the files of a job with their
// state. A change to one row reaches a view as that row alone, so a list of
// ten thousand rows costs the same per change as one of ten.
class ReportList : public Control {
 public:
  ReportList(Window& owner, std::string name, Rect place, std::vector<ReportColumn> columns,
             Parent parent = {});
  const std::vector<ReportColumn>& Columns() const { return columns_; }
  int ListCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<ReportRow>& Rows() const { return rows_; }
  const ReportRow& Row(int index) const;  // an empty row outside the list
  // Replaces all rows; a view redraws once.
  void SetRows(std::vector<ReportRow> rows);
  // Replaces one row; nothing happens outside the list or when it is the same.
  void SetRow(int index, ReportRow row);
  // The row a Value change is about, while its view hears of it.
  int ChangedRow() const { return changedRow_; }
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int index);  // runs Click when it changes
  Event<> Click;

 private:
  std::vector<ReportColumn> columns_;
  std::vector<ReportRow> rows_;
  int changedRow_ = -1;
  int listIndex_ = -1;
};

// Read-only text of many lines that grows at its end, such as the output of
// a running program. It keeps the last Limit bytes, cut at a line start.
class TextPane : public Control {
 public:
  TextPane(Window& owner, std::string name, Rect place, Parent parent = {});
  const std::string& Text() const { return text_; }
  // Where Text begins in everything appended since the last Clear.
  std::size_t Start() const { return start_; }
  void SetLimit(std::size_t bytes) { limit_ = bytes; }
  // Adds |text| at the end. A character whose bytes are split between two
  // calls waits for the rest, so a view never shows half of it.
  void Append(std::string_view text);
  void Clear();
  // Counts the Clear calls, so a view knows when to start again.
  int Generation() const { return generation_; }

 private:
  std::string text_;
  std::string partial_;
  std::size_t start_ = 0;
  std::size_t limit_ = 1 << 20;
  int generation_ = 0;
};

}  // namespace zopra::platform
