#include "shell/Form1.h"

namespace zopra::shell {
namespace {

using platform::Offset;

// The controls that the Encoder and Decoder tabs place alike.
struct Panel {
  platform::DriveList& drive;
  platform::DirList& dir;
  platform::FileList& files;
  platform::Frame& options;
  platform::Label& choiceLabel;
  platform::ComboBox& choice;
  platform::Frame& destination;
  platform::Label& folder;
  platform::Button& browse;
  platform::Frame& start;
};

// |folders| of the new width goes to the drive and folder lists, |rest| to
// the file list; all new height goes to the lists. The option and destination
// frames stay under the lists and widen; what stands at their right edge
// stays there, and the start button keeps the bottom right corner.
void Place(const Panel& panel, int folders, int rest, int dh) {
  const int dw = folders + rest;
  Offset(panel.drive, 0, 0, folders, 0);
  Offset(panel.dir, 0, 0, folders, dh);
  Offset(panel.files, folders, 0, rest, dh);
  Offset(panel.options, 0, dh, dw, 0);
  Offset(panel.choiceLabel, dw, 0);
  Offset(panel.choice, dw, 0);
  Offset(panel.destination, 0, dh, dw, 0);
  Offset(panel.folder, 0, 0, dw, 0);
  Offset(panel.browse, dw, 0);
  Offset(panel.start, dw, dh);
}

}  // namespace

// At the made size every control stands where the constructor put it.
void Form1::Form_Resize() {
  const int dw = ClientWidth() - MinClientWidth();
  const int dh = ClientHeight() - MinClientHeight();
  // The folder column keeps its share of the lists' width.
  const int folders =
      dw * Dir1.MadePlace().width / (Dir1.MadePlace().width + File1.MadePlace().width);
  const int rest = dw - folders;
  Offset(SSTab1, 0, 0, dw, dh);
  Place({Drive1, Dir1, File1, Frame3, Label2, Combo1, Frame4, Label3, Command2, Frame2}, folders,
        rest, dh);
  Offset(List1, folders, 0, rest, 0);  // never shown; it follows the file list
  Place({Drive2, Dir2, File2, Frame5, Label1, Combo2, Frame7, Label4, Command3, Frame8}, folders,
        rest, dh);

  // About: the text widens, the notice and its button stay at the bottom.
  Offset(Frame1, 0, 0, 0, dh);
  for (platform::Control* text : std::initializer_list<platform::Control*>{
           &Label5, &Label6, &Label7, &Label8, &Line1, &Label9, &Label10, &Label11, &Label12,
           &Label13}) {
    Offset(*text, 0, 0, dw, 0);
  }
  Offset(Label14, 0, dh, dw, 0);
  Offset(Command5, dw, dh);

  Offset(List2, 0, 0, dw, dh);
}

}  // namespace zopra::shell
