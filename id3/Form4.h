#pragma once

#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::platform {
class Toolkit;
}

namespace zopra::id3 {

// The MP3 Properties dialog: the tag data of the Encoder file list's current
// WAV file. "Okay" stores it as a tag string at that file's place in the
// pending-tag list; "Cancel" and the close box store nothing.
class Form4 : public platform::Window {
 public:
  Form4(platform::Toolkit& kit, platform::FileList& file1, platform::ListBox& list1);

  platform::Frame Frame1;
  platform::Label Label1;
  platform::TextBox Text1;
  platform::Label Label2;
  platform::TextBox Text2;
  platform::Label Label3;
  platform::TextBox Text3;
  platform::Label Label4;
  platform::TextBox Text4;
  platform::Label Label5;
  platform::ComboBox Combo1;
  platform::Label Label6;
  platform::TextBox Text5;
  platform::Button Command1;
  platform::Button Command2;

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

 private:
  platform::FileList& file1_;
  platform::ListBox& list1_;
};

// The pop-up entry "&Properties" of the Encoder file list: opens the dialog
// for |file1|'s current item with |list1|'s entry for it. Does nothing when
// the list holds no file or none is current.
void Props_Click(platform::Toolkit& kit, platform::FileList& file1, platform::ListBox& list1);

}  // namespace zopra::id3
