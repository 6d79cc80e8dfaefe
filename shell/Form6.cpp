/*
 * Builds a small borderless window with three labels and wires its events. The constructor
 * connects the load, key, mouse and timer events to the handlers below; the last three end in the
 * same UnloadWindow call, so whichever of them acts first closes the window.
 */
#include "shell/Form6.h"

#include "platform/Toolkit.h"

namespace zopra::shell {
namespace {

platform::WindowStyle SplashStyle() {
  platform::WindowStyle style;
  style.border = platform::Border::None;
  style.controlBox = false;
  style.backColor = "#ffffff";
  style.background = "splash";
  return style;
}

}  // namespace

Form6::Form6(platform::Toolkit& toolkit)
    : Window(toolkit, "Form6", "", 347, 122, SplashStyle()),
      Label1(*this, "Label1", {8, 0, 97, 17}, "Starting up..."),
      Label2(*this, "Label2", {97, 71, 240, 17}, "by Tomas Brenn for Drovik Software"),
      Label3(*this, "Label3", {104, 104, 233, 17}, "version 1.53 - Compiled February 17, 1998"),
      Timer1(*this, "Timer1", kSplashMilliseconds) {
  Label2.SetBold(true);
  Label2.SetAlignment(platform::Align::Right);
  Label3.SetAlignment(platform::Align::Right);
  // The handlers hold a bare this, so the window must stay at one address while they are
  // connected.
  Load.Connect([this] { Form_Load(); });
  KeyDown.Connect([this](int key, int shift) { Form_KeyDown(key, shift); });
  MouseDown.Connect(
      [this](int button, int shift, float x, float y) { Form_MouseDown(button, shift, x, y); });
  Timer1.Tick.Connect([this] { Timer1_Timer(); });
}

// Lets events already waiting be handled before the load handler returns.
void Form6::Form_Load() { Kit().DoEvents(); }

// Shift or Ctrl alone, as on the way to another window, leaves it up.
void Form6::Form_KeyDown(int KeyCode, int) {
  if (!platform::keys::IsModifier(KeyCode)) UnloadWindow();
}

void Form6::Form_MouseDown(int, int, float, float) { UnloadWindow(); }

void Form6::Timer1_Timer() { UnloadWindow(); }

}  // namespace zopra::shell
