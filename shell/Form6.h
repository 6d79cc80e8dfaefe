#pragma once

#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::shell {

inline constexpr int kSplashMilliseconds = 2400;

// The splash window: shown modally at start-up, it unloads itself on its
// timer's first tick.
class Form6 : public platform::Window {
 public:
  explicit Form6(platform::Toolkit& toolkit);

  void Form_Load();
  void Timer1_Timer();

  platform::Label Label1;
  platform::Label Label2;
  platform::Label Label3;
  platform::Timer Timer1;
};

}  // namespace zopra::shell
