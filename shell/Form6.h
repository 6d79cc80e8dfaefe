#pragma once

#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::shell {

inline constexpr int kSplashMilliseconds = 2400;

// The splash window: shown modally at start-up, it unloads itself on its
// timer's first tick, or at once when the user clicks it or presses a key.
class Form6 : public platform::Window {
 public:
  explicit Form6(platform::Toolkit& toolkit);

  void Form_Load();
  void Form_KeyDown(int KeyCode, int Shift);
  void Form_MouseDown(int Button, int Shift, float X, float Y);
  void Timer1_Timer();

  platform::Label Label1;
  platform::Label Label2;
  platform::Label Label3;
  platform::Timer Timer1;
};

}  // namespace zopra::shell
