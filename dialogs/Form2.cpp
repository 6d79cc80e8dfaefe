#include "dialogs/Form2.h"

namespace zopra::dialogs {
namespace {

constexpr int kWidth = 384;
constexpr int kHeight = 166;
// Room for about six wrapped lines of 45 characters at 8-9 pt, so every fixed
// message fits whole; a longer one is cut at the bottom.
constexpr platform::Rect kMessage{60, 12, 312, 104};

}  // namespace

Form2::Form2(platform::Toolkit& kit, platform::Host& host, const HelpRequest& request)
    : Window(kit, "Form2", "Problem Manager", kWidth, kHeight),
      Frame1(*this, "Frame1", {0, 0, 48, kHeight}, ""),
      Picture1(*this, "Picture1", {8, 12, 32, 32}, "icon", platform::In(Frame1)),
      Label1(*this, "Label1", kMessage, ""),
      Line1(*this, "Line1", {60, 124, 312, 2}),
      Command1(*this, "Command1", {214, 134, 75, 25}, "http://"),
      Command2(*this, "Command2", {297, 134, 75, 25}, "Close"),
      host_(host),
      request_(request) {
  Label1.SetBackColor("#ffffff");
  Label1.SetBorder(true);
  Label1.SetWordWrap(true);
  Command2.SetDefault(true);

  Load.Connect([this] { Form_Load(); });
  Command1.Click.Connect([this] { Command1_Click(); });
  Command2.Click.Connect([this] { Command2_Click(); });
}

void Form2::Form_Load() {
  link_ = request_.Hyperlink;
  Label1.SetCaption(request_.HelpCaption);
}

// Whether a browser or mail program starts is not reported; the dialog stays.
void Form2::Command1_Click() { host_.OpenLink(link_); }

void Form2::Command2_Click() { UnloadWindow(); }

}  // namespace zopra::dialogs
