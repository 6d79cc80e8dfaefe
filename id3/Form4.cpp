/*
 * Lets the user edit the tag data kept for one listed file, without touching the file itself.
 * Props_Click splits the tag string found at the file's index into six fields, shows them modally,
 * and Command1_Click joins the controls' texts into a new string at the same index. The two lists
 * thus work as parallel arrays: an entry of |list1| belongs to the file with the same index in
 * |file1|. The form keeps references to both, so they must outlive it.
 */
#include "id3/Form4.h"

#include "id3/ID3.h"
#include "platform/Text.h"

namespace zopra::id3 {
namespace {

namespace text = platform::text;
using platform::In;
using platform::Rect;

// Six rows of label and field inside the frame; the labels leave room for
// "Comment" at 9 pt.
constexpr int kRowTop = 20;
constexpr int kRowPitch = 28;
constexpr int kLabelLeft = 8;
constexpr int kLabelWidth = 60;
constexpr int kFieldLeft = 74;
constexpr int kFieldWidth = 218;
constexpr int kFieldHeight = 21;

constexpr Rect LabelPlace(int row) {
  // Labels sit 3 lower than their fields and are shorter, so that the two texts line up.
  return Rect{kLabelLeft, kRowTop + row * kRowPitch + 3, kLabelWidth, 17};
}
constexpr Rect FieldPlace(int row, int width = kFieldWidth) {
  return Rect{kFieldLeft, kRowTop + row * kRowPitch, width, kFieldHeight};
}

constexpr int kClientWidth = 320;
// The frame ends 15 below the last field: row 5 starts at 20 + 5 * 28 = 160, its field ends at
// 181, and the height is 196. The buttons then start at 8 + 196 + 8 = 212 and the client area is
// 245 high, so another row moves everything below it.
constexpr Rect kFramePlace{8, 8, kClientWidth - 16, kRowTop + 5 * kRowPitch + kFieldHeight + 15};
constexpr int kButtonTop = kFramePlace.top + kFramePlace.height + 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kClientHeight = kButtonTop + kButtonHeight + 8;
// Placed from the right edge of the frame leftwards: Cancel at 8 + 304 - 75 = 237, Okay at 237 - 8
// - 75 = 154.
constexpr int kCancelLeft = kFramePlace.left + kFramePlace.width - kButtonWidth;
constexpr int kOkayLeft = kCancelLeft - 8 - kButtonWidth;

}  // namespace

Form4::Form4(platform::Toolkit& kit, platform::FileList& file1, platform::ListBox& list1)
    : Window(kit, "Form4", "MP3 Properties", kClientWidth, kClientHeight),
      Frame1(*this, "Frame1", kFramePlace, ""),
      Label1(*this, "Label1", LabelPlace(0), "Title", In(Frame1)),
      Text1(*this, "Text1", FieldPlace(0), In(Frame1)),
      Label2(*this, "Label2", LabelPlace(1), "Artist", In(Frame1)),
      Text2(*this, "Text2", FieldPlace(1), In(Frame1)),
      Label3(*this, "Label3", LabelPlace(2), "Album", In(Frame1)),
      Text3(*this, "Text3", FieldPlace(2), In(Frame1)),
      Label4(*this, "Label4", LabelPlace(3), "Year", In(Frame1)),
      Text4(*this, "Text4", FieldPlace(3, (kFieldWidth + 2) / 3), In(Frame1)),
      Label5(*this, "Label5", LabelPlace(4), "Genre", In(Frame1)),
      Combo1(*this, "Combo1", FieldPlace(4), In(Frame1)),
      Label6(*this, "Label6", LabelPlace(5), "Comment", In(Frame1)),
      Text5(*this, "Text5", FieldPlace(5), In(Frame1)),
      Command1(*this, "Command1", Rect{kOkayLeft, kButtonTop, kButtonWidth, kButtonHeight}, "Okay"),
      Command2(*this, "Command2", Rect{kCancelLeft, kButtonTop, kButtonWidth, kButtonHeight},
               "Cancel"),
      file1_(file1),
      list1_(list1) {
  for (auto* label : {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6}) {
    label->SetAlignment(platform::Align::Right);
  }
  // The limits are the field widths of an ID3v1 tag: 30 for the texts and 4 for the year.
  Text1.SetMaxLength(30);
  Text2.SetMaxLength(30);
  Text3.SetMaxLength(30);
  Text4.SetMaxLength(4);
  Text5.SetMaxLength(30);
  // The list control would sort by character codes; the genre order differs
  // for three pairs ("Eurodance" before "Euro-Techno" among them).
  Combo1.SetSorted(GenreLess);
  Command1.SetDefault(true);

  Load.Connect([this] { Form_Load(); });
  Command1.Click.Connect([this] { Command1_Click(); });
  Command2.Click.Connect([this] { Command2_Click(); });
}

void Form4::Form_Load() { FillGenres(Combo1); }

void Form4::Command1_Click() {
  // The dialog is modal, so the current item is still the one it opened for.
  const int i = file1_.ListIndex();
  // The genre comes before the comment here, though Combo1 and Text5 are both plain strings:
  // swapping them would still compile and store each in the other's place.
  list1_.SetList(i, MakeTagString(TagFields{Text1.Text(), Text2.Text(), Text3.Text(), Text4.Text(),
                                            Combo1.Text(), Text5.Text()}));
  UnloadWindow();
}

void Form4::Command2_Click() { UnloadWindow(); }

void Props_Click(platform::Toolkit& kit, platform::FileList& file1, platform::ListBox& list1) {
  if (text::Trim(file1.List(0)).empty()) return;
  // Files listed but none current: there is no file to edit.
  const int i = file1.ListIndex();
  if (i < 0) return;

  Form4 form(kit, file1, list1);
  // Loading comes first because Form_Load fills the genre list; until then there is no entry for
  // SetListIndex to select.
  form.LoadWindow();
  form.Frame1.SetCaption(std::string(file1.List(i)));
  const TagFields fields = SplitTagString(list1.List(i));
  // Blanks around the stored fields are dropped, so Okay without an edit can still store a
  // slightly different string.
  form.Text1.SetText(text::Trim(fields.title));
  form.Text2.SetText(text::Trim(fields.artist));
  form.Text3.SetText(text::Trim(fields.album));
  form.Text4.SetText(text::Trim(fields.year));
  form.Text5.SetText(text::Trim(fields.comment));
  form.Combo1.SetListIndex(GenreIndex(text::Trim(fields.genre)));
  form.ShowModal();
}

}  // namespace zopra::id3
