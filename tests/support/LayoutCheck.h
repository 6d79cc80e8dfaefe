#pragma once

#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::testing {

// Client sizes a user gives a window: as made, half as large again, and
// maximised on a 1920 x 1080 screen (less the title and menu bars).
struct ClientSize {
  int width;
  int height;
};
inline std::vector<ClientSize> GrownSizes(const platform::Window& window) {
  const int w = window.MinClientWidth();
  const int h = window.MinClientHeight();
  return {{w, h}, {w * 3 / 2, h * 3 / 2}, {1920, 1043}};
}

inline bool Overlap(const platform::Rect& a, const platform::Rect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// What is wrong with |window|'s layout at its client size: a control that
// reaches out of its container, or one that covers a neighbour on its page
// that it did not cover at the made size. Hidden controls and timers count
// for nothing.
inline std::vector<std::string> LayoutFaults(const platform::Window& window) {
  using platform::Control;
  std::vector<std::string> faults;
  std::vector<const Control*> shown;
  for (const Control* c : window.Controls()) {
    if (c->Kind() != platform::ControlKind::Timer && c->Visible()) shown.push_back(c);
  }
  for (const Control* c : shown) {
    const platform::Rect& p = c->Place();
    const int width = c->Container() ? c->Container()->Place().width : window.ClientWidth();
    const int height = c->Container() ? c->Container()->Place().height : window.ClientHeight();
    if (p.width <= 0 || p.height <= 0 || p.left < 0 || p.top < 0 || p.left + p.width > width ||
        p.top + p.height > height) {
      faults.push_back(c->Name() + " out of its container");
    }
    for (const Control* o : shown) {
      if (o <= c || o->Container() != c->Container() || o->TabPage() != c->TabPage()) continue;
      if (Overlap(c->Place(), o->Place()) && !Overlap(c->MadePlace(), o->MadePlace())) {
        faults.push_back(c->Name() + " covers " + o->Name());
      }
    }
  }
  return faults;
}

}  // namespace zopra::testing
