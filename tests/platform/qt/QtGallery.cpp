// Shows sample windows on the display in $DISPLAY, laid out like the
// program's own, for looking at them: zopra_qt_gallery main|splash|dialog [ms [tab]]
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/Controls.h"
#include "platform/Drives.h"
#include "platform/ToolkitLoader.h"
#include "platform/Window.h"

namespace zopra::platform {
namespace {

// The controls are members with initialisers, so they exist before the constructor body fills
// them. They are built in the order declared, and a container such as tabs or frame3 must come
// before the controls placed in it with In.
struct Main : Window {
  explicit Main(Toolkit& kit)
      : Window(kit, "Main", "Gallery main window", 457, 300, WindowStyle::MainWindow()) {
    MenuItem& file = AddMenu("FileMenu", "&File");
    file.Add("Refresh", "&Refresh");
    file.Add("Dash", "-");
    file.Add("Exit", "E&xit").Click.Connect([this] { UnloadWindow(); });
    AddMenu("OptionsMenu", "&Options").Add("Setup", "&Setup");
    AddMenu("HelpMenu", "&Help").Add("AboutMe", "&About");
    // Kept out of sight as a menu of its own and opened by the MouseDown handler of file1 instead.
    MenuItem& popup = AddMenu("Popup", "Popup");
    popup.SetVisible(false);
    popup.Add("EncodeSelected", "&Encode selected");
    popup.Add("Props", "&Properties");
    drive.SetEntries(drives::List());
    const char* home = std::getenv("HOME");
    // Without HOME the root folder is used, as a string must not be built from a null pointer.
    drive.SetDrive(home != nullptr ? home : "/");
    // Takes the path back from the drive list rather than from home, so both controls start from
    // the same place.
    dir.SetPath(drive.Drive());
    file1.SetPath("/usr/share/sounds/alsa");
    // The handler runs long after this constructor has returned. Capturing popup by reference
    // binds the menu item itself, not the local name, so the item has to stay where it is for as
    // long as the window lives.
    file1.MouseDown.Connect([this, &popup](int button, int, float, float) {
      if (button == 2) Kit().PopupMenu(*this, popup, nullptr);
    });
    list1.SetVisible(false);
    command1.SetBold(true);
    check2.SetValue(1);
    check3.SetValue(1);
    for (const char* rate : {"8000 bits/s", "64000 bits/s", "128000 bits/s", "256000 bits/s"}) {
      combo1.AddItem(rate);
    }
    // Comes after the loop because the index refers to items already added.
    combo1.SetListIndex(2);
    // Each third row is blank, at 2, 5 and so on up to 29, which makes twenty tips and ten gaps.
    for (int i = 0; i < 30; ++i)
      list2.AddItem(i % 3 == 2 ? "" : " * A tip row " + std::to_string(i));
  }
  // In(tabs, n) counts pages from 0, so 0 is Encoder, 1 is Decoder and 3 is Tips. Page 2, About,
  // has no controls here.
  TabControl tabs{*this, "SSTab1", {0, 0, 457, 297}, {"Encoder", "Decoder", "About", "Tips"}};
  DriveList drive{*this, "Drive1", {8, 29, 185, 21}, In(tabs, 0)};
  DirList dir{*this, "Dir1", {8, 53, 185, 126}, In(tabs, 0)};
  FileList file1{*this, "File1", {192, 29, 257, 149}, "*.wav", In(tabs, 0)};
  ListBox list1{*this, "List1", {200, 109, 241, 56}, In(tabs, 0)};
  // Rectangles are x, y, width and height, and those of controls in a frame count from that frame:
  // check1 at y 16 fits in the 65 of frame3, though the frame itself starts at 178.
  Frame frame3{*this, "Frame3", {8, 178, 441, 65}, "Options", In(tabs, 0)};
  CheckBox check1{*this, "Check1", {8, 16, 113, 17}, "Stereo to mono", In(frame3)};
  CheckBox check2{*this, "Check2", {144, 16, 153, 17}, "High quality", In(frame3)};
  CheckBox check3{*this, "Check3", {8, 40, 97, 17}, "CRC checking", In(frame3)};
  CheckBox check4{*this, "Check4", {144, 40, 105, 17}, "Automatic delete", In(frame3)};
  Label label2{*this, "Label2", {312, 16, 113, 17}, "Encode rate", In(frame3)};
  ComboBox combo1{*this, "Combo1", {312, 32, 113, 21}, In(frame3)};
  Frame frame4{*this, "Frame4", {8, 245, 360, 41}, "Destination", In(tabs, 0)};
  Label label3{*this, "Label3", {8, 16, 265, 17}, "/home/somebody/music", In(frame4)};
  Button command2{*this, "Command2", {280, 13, 73, 21}, "Browse...", In(frame4)};
  Frame frame2{*this, "Frame2", {368, 245, 81, 41}, "", In(tabs, 0)};
  Button command1{*this, "Command1", {8, 13, 65, 21}, "Encode", In(frame2)};
  Frame frame5{*this, "Frame5", {8, 178, 441, 65}, "Options", In(tabs, 1)};
  CheckBox check5{
      *this, "Check5", {8, 16, 225, 17}, "Search again after loss of synchronization", In(frame5)};
  CheckBox check6{*this, "Check6", {8, 40, 153, 17}, "Ignore all error messages", In(frame5)};
  ListBox list2{*this, "List2", {8, 32, 441, 238}, In(tabs, 3)};
};

struct Splash : Window {
  explicit Splash(Toolkit& kit) : Window(kit, "Splash", "", 347, 122, Style()) {
    credit.SetBold(true);
    credit.SetAlignment(Align::Right);
    version.SetAlignment(Align::Right);
  }
  // Static because the constructor calls it to build the Window base, before the members of Splash
  // exist.
  static WindowStyle Style() {
    WindowStyle style;
    style.border = Border::None;
    style.controlBox = false;
    style.backColor = "#ffffff";
    style.background = "splash";
    return style;
  }
  Label starting{*this, "Label1", {8, 0, 113, 17}, "Starting up..."};
  Label credit{*this, "Label2", {137, 74, 200, 17}, "Written by Somebody Else"};
  Label version{*this, "Label3", {104, 104, 233, 17}, "version 1.53 - Compiled February 17, 1998"};
};

struct Dialog : Window {
  explicit Dialog(Toolkit& kit) : Window(kit, "Dialog", "Problem Manager", 361, 145) {
    message.SetBorder(true);
    message.SetWordWrap(true);
    message.SetBackColor("#ffffff");
    close.SetDefault(true);
    close.Click.Connect([this] { UnloadWindow(); });
  }
  // Runs from -6 to 146 in a window 145 high, so its top and bottom edges fall outside and the
  // right edge is left as a divider.
  Frame frame{*this, "Frame1", {0, -6, 49, 152}, ""};
  Picture icon{*this, "Picture1", {8, 16, 32, 32}, "icon", In(frame)};
  Label message{*this,
                "Label1",
                {56, 8, 297, 89},
                "Neither the encoder nor decoder could not be found. This could be because you "
                "are running the program for the first time.  Click below if you require "
                "assistance using Zopra"};
  // Lies between the message, which ends at 8 + 89 = 97, and the buttons at 115. Message, line and
  // Close button share the right edge 353.
  Line line{*this, "Line1", {56, 105, 297, 2}};
  Button link{*this, "Command1", {200, 115, 73, 21}, "http://"};
  Button close{*this, "Command2", {280, 115, 73, 21}, "Close"};
};

}  // namespace
}  // namespace zopra::platform

int main(int argc, char** argv) {
  using namespace zopra::platform;
  const std::string which = argc > 1 ? argv[1] : "main";
  // A missing argument, text that is no number and 0 all give 0 here; a negative one becomes 0
  // where the timer is made.
  const int ms = argc > 2 ? std::atoi(argv[2]) : 0;
  std::string error;
  auto kit = LoadQtToolkit(ZOPRA_BINARY_DIR "/", error);
  if (!kit) {
    std::cerr << error << "\n";
    return 1;
  }
  // Declared after kit, so it is destroyed before the toolkit it was built on; quit comes later
  // still and goes first.
  std::unique_ptr<Window> window;
  if (which == "splash") {
    window = std::make_unique<Splash>(*kit);
  } else if (which == "dialog") {
    window = std::make_unique<Dialog>(*kit);
  } else {
    auto main = std::make_unique<Main>(*kit);
    // Set while the pointer still has the type Main, since tabs is not reachable through Window.
    // The other two samples ignore this argument.
    if (argc > 3) main->tabs.SetTab(std::atoi(argv[3]));
    window = std::move(main);
  }
  Timer quit(*window, "Quit", ms > 0 ? ms : 0);
  // Capturing window by reference works because the timer is destroyed before it at the end of
  // main.
  quit.Tick.Connect([&] { window->UnloadWindow(); });
  window->Show();
  kit->Run(*window);
  return 0;
}
