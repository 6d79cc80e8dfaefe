/*
 * Runs Props_Click against a fake toolkit and checks how the tag dialog reads and writes the
 * pending-tag list. Item i of that list belongs to file i of the file list, and the file list's
 * current item decides which entry is edited. A scripted hook stands in for the user: it records
 * what the dialog shows on opening, then types and closes it, after which the test looks at the
 * stored strings. The last test builds the dialog directly and checks its style, limits and
 * layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "id3/Form4.h"
#include "id3/ID3.h"
#include "platform/FakeToolkit.h"
#include "platform/Window.h"
#include "tests/support/TestSupport.h"

namespace zopra::id3 {
namespace {

using platform::FakeToolkit;
using platform::Window;

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// What the dialog showed when it opened.
struct Shown {
  std::string frame;
  std::string title, artist, album, year, comment, genre;
  // Neither a real index nor the -1 of an empty selection, so a dialog that never opened can't
  // pass for one with nothing selected.
  int genreIndex = -2;
};

// The values are matched to the members by position, so this order must follow the struct: Text5,
// the comment, comes before the genre box.
Shown Capture(const Form4& form) {
  return Shown{form.Frame1.Caption(), form.Text1.Text(),      form.Text2.Text(),
               form.Text3.Text(),     form.Text4.Text(),      form.Text5.Text(),
               form.Combo1.Text(),    form.Combo1.ListIndex()};
}

// The Encoder tab's file list and pending-tag list over a folder of WAV files.
class PropsTest : public ::testing::Test {
 protected:
  // The path is set before the loop because the number of blank entries comes from the file list's
  // count. Files of an earlier call stay in the folder, so a second call adds to them.
  void Open(std::initializer_list<const char*> names) {
    for (const char* name : names) dir_.File(name, "RIFF");
    file1_.SetPath(dir_.Path());
    list1_.Clear();
    for (int i = 0; i < file1_.ListCount(); ++i) list1_.AddItem(BlankEntry());
  }

  // Scripts the dialog: |act| runs while it is shown.
  void OnDialog(std::function<void(Form4&)> act) {
    // The cast is unchecked and relies on the hook being registered under this window's name. The
    // capture must come before act, which changes the boxes. Setting a new script replaces the
    // last one.
    kit_.onModal["Form4"] = [this, act](Window& window) {
      auto& form = static_cast<Form4&>(window);
      shown_ = Capture(form);
      act(form);
    };
  }

  void Props() { Props_Click(kit_, file1_, list1_); }

  testing::TempFolder dir_;
  // The order of these members matters: the window takes the toolkit and the two lists take the
  // window, so each must be built after what it refers to and destroyed before it.
  FakeToolkit kit_;
  Window form1_{kit_, "Form1", "Main", 457, 300};
  platform::FileList file1_{form1_, "File1", {}, "*.wav"};
  platform::ListBox list1_{form1_, "List1", {}};
  Shown shown_;
};

TEST_F(PropsTest, ShowsABlankEntryAsEmptyBoxesAndSoundClip) {
  Open({"a.wav", "my song.wav"});
  file1_.SetListIndex(1);
  OnDialog([](Form4& form) { form.Command1.PerformClick(); });
  Props();
  EXPECT_EQ(kit_.Count("modal Form4"), 1);
  EXPECT_EQ(shown_.frame, "my song.wav");
  for (const auto* box :
       {&shown_.title, &shown_.artist, &shown_.album, &shown_.year, &shown_.comment}) {
    EXPECT_EQ(*box, "");
  }
  EXPECT_EQ(shown_.genre, "Sound Clip");
  EXPECT_EQ(shown_.genreIndex, 107);
  // "Okay" without changes stores the genre and blanks, at the current item only.
  EXPECT_EQ(list1_.List(1), Spaces(94) + "Sound Clip" + Spaces(50));
  EXPECT_EQ(list1_.List(0), BlankEntry());
  // A genre alone doesn't count as tag data, although the entry now differs from a blank one.
  EXPECT_FALSE(HasTagData(list1_.List(1)));
}

TEST_F(PropsTest, OkayStoresTheTypedFieldsAsATagString) {
  Open({"a.wav", "b.wav", "c.wav"});
  file1_.SetListIndex(2);
  OnDialog([](Form4& form) {
    form.Text1.SetText("Hello");
    form.Text2.SetText("  Spaced");
    form.Text3.SetText(std::string(35, 'A'));  // the box takes 30
    // Both over-long inputs are cut by the boxes' limits: 35 letters become 30, and "19985"
    // becomes "1998".
    form.Text4.SetText("19985");
    form.Text5.SetText("x");
    form.Combo1.SetListIndex(GenreIndex("Rock"));
    form.Command1.PerformClick();
  });
  Props();
  const std::string stored = list1_.List(2);
  // The genre sits before the comment in the stored string. Leading spaces are kept and count
  // towards the width, so "  Spaced" takes 8 places and 22 blanks follow.
  EXPECT_EQ(stored, "Hello" + Spaces(25) + "  Spaced" + Spaces(22) + std::string(30, 'A') + "1998" +
                        "Rock" + Spaces(26) + "x" + Spaces(29));
  EXPECT_EQ(list1_.List(0), BlankEntry());
  EXPECT_EQ(list1_.List(1), BlankEntry());
  EXPECT_EQ(list1_.ListCount(), 3);
}

TEST_F(PropsTest, ReopeningShowsTheStoredFieldsTrimmed) {
  Open({"a.wav"});
  file1_.SetListIndex(0);
  // Leading spaces survive in the stored string, while the trailing one of "Artist " merges with
  // the padding. The dialog trims both ends when it loads them.
  list1_.SetList(0, MakeTagString({"  Lead", "Artist ", "Album", "98", "Euro-Techno", " c "}));
  OnDialog([](Form4& form) { form.Command1.PerformClick(); });
  Props();
  EXPECT_EQ(shown_.title, "Lead");
  EXPECT_EQ(shown_.artist, "Artist");
  EXPECT_EQ(shown_.year, "98");
  EXPECT_EQ(shown_.comment, "c");
  EXPECT_EQ(shown_.genre, "Euro-Techno");
  EXPECT_EQ(shown_.genreIndex, 39);
  // A second "Okay" drops the leading spaces the first one kept.
  EXPECT_EQ(list1_.List(0), MakeTagString({"Lead", "Artist", "Album", "98", "Euro-Techno", "c"}));
}

TEST_F(PropsTest, SelectsSoundClipForAGenreNotInTheTable) {
  Open({"a.wav"});
  file1_.SetListIndex(0);
  // A stored genre may be any text, so the dialog needs a fallback when the name has no entry in
  // its list.
  list1_.SetList(0, MakeTagString({"T", "", "", "", "Polka Dots", ""}));
  OnDialog([](Form4& form) { form.Command2.PerformClick(); });
  Props();
  EXPECT_EQ(shown_.genre, "Sound Clip");
}

TEST_F(PropsTest, CancelAndTheCloseBoxStoreNothing) {
  Open({"a.wav", "b.wav"});
  file1_.SetListIndex(0);
  const std::string before = MakeTagString({"Kept", "", "", "", "Rock", ""});
  list1_.SetList(0, before);
  // The two ways out without "Okay": the Cancel button, and unloading the window as its close box
  // does.
  const std::function<void(Form4&)> closes[] = {
      [](Form4& form) { form.Command2.PerformClick(); },
      [](Form4& form) { form.UnloadWindow(); },
  };
  for (const auto& close : closes) {
    OnDialog([&close](Form4& form) {
      form.Text1.SetText("Changed");
      form.Combo1.SetListIndex(0);
      close(form);
    });
    Props();
    EXPECT_EQ(list1_.List(0), before);
    EXPECT_EQ(list1_.List(1), BlankEntry());
  }
  // Shows that the dialog did open both times; without this, an unchanged list would prove
  // nothing.
  EXPECT_EQ(kit_.Count("modal Form4"), 2);
}

TEST_F(PropsTest, DoesNothingWithoutAFileOrWithoutACurrentItem) {
  Open({});
  Props();
  Open({"a.wav"});
  ASSERT_EQ(file1_.ListIndex(), -1);
  Props();
  // Covers both calls above, the one with an empty file list and the one with a file but no
  // selection.
  EXPECT_EQ(kit_.Count("modal Form4"), 0);
  EXPECT_EQ(list1_.List(0), BlankEntry());
}

TEST(Form4, IsAFixedCentredDialogWithItsFieldsInAFrame) {
  FakeToolkit kit;
  Window form1(kit, "Form1", "Main", 457, 300);
  platform::FileList file1(form1, "File1", {}, "*.wav");
  platform::ListBox list1(form1, "List1", {});
  Form4 form(kit, file1, list1);
  form.LoadWindow();

  EXPECT_EQ(form.Caption(), "MP3 Properties");
  EXPECT_EQ(form.Style().border, platform::Border::FixedDialog);
  EXPECT_FALSE(form.Style().minButton);
  EXPECT_FALSE(form.Style().maxButton);
  EXPECT_TRUE(form.Style().controlBox);
  EXPECT_FALSE(form.Style().showInTaskbar);
  EXPECT_TRUE(form.Style().centered);

  // The rows run from top to bottom, which the loop checks, so Genre comes before Comment. A limit
  // of 0 marks the combo box, which must not reach the cast to TextBox below.
  const struct {
    const platform::Label& label;
    const platform::Control& field;
    const char* caption;
    int limit;
  } rows[] = {
      {form.Label1, form.Text1, "Title", 30}, {form.Label2, form.Text2, "Artist", 30},
      {form.Label3, form.Text3, "Album", 30}, {form.Label4, form.Text4, "Year", 4},
      {form.Label5, form.Combo1, "Genre", 0}, {form.Label6, form.Text5, "Comment", 30},
  };
  int lastTop = -1;
  for (const auto& row : rows) {
    EXPECT_EQ(row.label.Caption(), row.caption);
    EXPECT_EQ(row.label.Alignment(), platform::Align::Right);
    EXPECT_EQ(row.label.Container(), &form.Frame1);
    EXPECT_EQ(row.field.Container(), &form.Frame1);
    EXPECT_LT(row.label.Place().left + row.label.Place().width, row.field.Place().left);
    EXPECT_GT(row.field.Place().top, lastTop) << row.caption;
    lastTop = row.field.Place().top;
    if (row.limit > 0) {
      EXPECT_EQ(static_cast<const platform::TextBox&>(row.field).MaxLength(), row.limit);
    }
  }
  const int wide = form.Text1.Place().width;
  // The year box is about a third as wide as the title box, give or take a tenth: with a title box
  // of 300, from 70 to 130 passes.
  EXPECT_NEAR(form.Text4.Place().width, wide / 3, wide / 10);
  EXPECT_EQ(form.Combo1.ListCount(), 124);
  EXPECT_EQ(form.Combo1.List(0), "Acapella");
  // This is the position in the dialog's own list, the 107 expected for a blank entry, and not the
  // ID3 genre number, which is 37 for Sound Clip.
  EXPECT_EQ(form.Combo1.List(107), "Sound Clip");

  // "Okay" then "Cancel", below the frame at its right.
  const auto& frame = form.Frame1.Place();
  const auto& okay = form.Command1.Place();
  const auto& cancel = form.Command2.Place();
  EXPECT_EQ(form.Command1.Caption(), "Okay");
  EXPECT_EQ(form.Command2.Caption(), "Cancel");
  EXPECT_EQ(form.DefaultButton(), &form.Command1);
  EXPECT_GE(okay.top, frame.top + frame.height);
  EXPECT_EQ(cancel.top, okay.top);
  EXPECT_LT(okay.left + okay.width, cancel.left);
  // The right edges must match exactly, so a change to the frame's width has to move the buttons
  // too.
  EXPECT_EQ(cancel.left + cancel.width, frame.left + frame.width);
  EXPECT_LE(cancel.top + cancel.height, form.ClientHeight());
  EXPECT_LE(frame.left + frame.width, form.ClientWidth());
}

}  // namespace
}  // namespace zopra::id3
