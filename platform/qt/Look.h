#pragma once

#include <QFont>
#include <QString>
#include <string>

class QApplication;

namespace zopra::platform::qt {

// The fixed layouts give every caption a box measured in pixels at 96 dpi,
// so the whole program uses one font at a pixel size whose captions fit.
QFont ProgramFont();

// Style, palette and font for the whole application.
void ApplyLook(QApplication& app);

// A picture of the module's own resources by name ("icon", "splash").
QString PicturePath(const std::string& name);

}  // namespace zopra::platform::qt
