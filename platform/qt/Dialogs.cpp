/*
 * Builds a modal message box from the toolkit's button and icon choices, waits for the user, and
 * maps the button that closed it to a MsgResult.
 */
#include "platform/qt/Dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/qt/Strings.h"

namespace zopra::platform::qt {

MsgResult ShowMessage(QWidget* owner, const std::string& text, const std::string& title,
                      MsgButtons buttons, MsgIcon icon) {
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  if (icon == MsgIcon::Information) shown = QMessageBox::Information;
  if (icon == MsgIcon::Exclamation) shown = QMessageBox::Warning;
  const QMessageBox::StandardButtons offered =
      buttons == MsgButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel;
  QMessageBox box(shown, Q(title), Q(text), offered, owner);
  // Only the caption changes: the button is still the standard Ok one, so the comparison after
  // exec finds it.
  if (buttons == MsgButtons::SetupCancel) box.button(QMessageBox::Ok)->setText("&Setup...");
  // Angle brackets in the text show as typed instead of being taken for rich text.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  // Closing the box without a choice answers Cancel (OK when it is the only button).
  box.exec();
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  return box.clickedButton() == box.button(QMessageBox::Ok) ? MsgResult::Ok : MsgResult::Cancel;
}

}  // namespace zopra::platform::qt
