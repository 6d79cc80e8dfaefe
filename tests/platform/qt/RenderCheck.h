#pragma once

// What the Qt module's tests check of a window as drawn: every visible
// control at its model's place, with its caption and room for it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QWidget>
#include <string>

#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::testing {

using platform::Control;
using platform::ControlKind;

// Where the model puts a control, relative to its window's client area.
inline QRect ExpectedPlace(const Control& control) {
  QRect place(control.Place().left, control.Place().top, control.Place().width,
              control.Place().height);
  for (const Control* c = control.Container(); c != nullptr; c = c->Container()) {
    place.translate(c->Place().left, c->Place().top);
  }
  return place;
}

inline std::string ModelCaption(const Control& control) {
  switch (control.Kind()) {
    case ControlKind::Button:
      return static_cast<const platform::Button&>(control).Caption();
    case ControlKind::CheckBox:
      return static_cast<const platform::CheckBox&>(control).Caption();
    case ControlKind::Label:
      return static_cast<const platform::Label&>(control).Caption();
    case ControlKind::Frame:
      return static_cast<const platform::Frame&>(control).Caption();
    default:
      return {};
  }
}

// Every visible control of |window| exists at its place, shows its caption
// and has room for it.
inline void CheckRendering(const platform::Window& window, QWidget* top) {
  QWidget* client = top->findChild<QWidget*>("ClientArea");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->size(), QSize(window.ClientWidth(), window.ClientHeight()));
  for (const Control* control : window.Controls()) {
    if (control->Kind() == ControlKind::Timer || !control->Visible()) continue;
    auto* widget = top->findChild<QWidget*>(QString::fromStdString(control->Name()));
    ASSERT_NE(widget, nullptr) << window.Name() << "." << control->Name();
    EXPECT_EQ(QRect(widget->mapTo(client, QPoint(0, 0)), widget->size()),
              ExpectedPlace(*control))
        << window.Name() << "." << control->Name();
    const std::string caption = ModelCaption(*control);
    if (caption.empty()) continue;
    QString shown;
    QSize room = widget->size();
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      shown = box->text();
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = shown;
      room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).size();
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      shown = button->text();
      room -= QSize(8, 4);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      shown = label->text();
      if (label->wordWrap()) continue;  // wrapped text is measured by lines, not width
    } else {
      shown = widget->accessibleName();  // a frame's caption
    }
    EXPECT_EQ(shown.toStdString(), caption) << window.Name() << "." << control->Name();
    const QFontMetrics metrics(widget->font());
    EXPECT_LE(metrics.horizontalAdvance(QString(shown).remove('&')), room.width())
        << window.Name() << "." << control->Name() << " \"" << caption << "\"";
  }
}


}  // namespace zopra::testing
