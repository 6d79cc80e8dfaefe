#include "platform/qt/Look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>

namespace zopra::platform::qt {
namespace {

// Fusion, with the check box spacing and drop-down behaviour the layouts
// were measured for.
class ProgramStyle : public QProxyStyle {
 public:
  ProgramStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        return 13;
      case PM_CheckBoxLabelSpacing:
      case PM_RadioButtonLabelSpacing:
        return 4;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Drop-down lists open below the box rather than over the current entry.
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QFont ProgramFont() {
  QFont font;
  // The condensed face fits the longest check box caption at 11 pixels; the
  // plain face needs 10.
  if (QFontDatabase::hasFamily("DejaVu Sans Condensed")) {
    font.setFamilies({"DejaVu Sans Condensed"});
    font.setPixelSize(11);
  } else {
    font.setFamilies({"DejaVu Sans"});
    font.setPixelSize(10);
  }
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void ApplyLook(QApplication& app) {
  auto* style = new ProgramStyle;
  QApplication::setStyle(style);
  // The pictures and white labels are drawn for a light palette whatever the
  // desktop's theme.
  QApplication::setPalette(style->standardPalette());
  QApplication::setFont(ProgramFont());
  QApplication::setWindowIcon(QIcon(PicturePath("icon")));
  app.setQuitOnLastWindowClosed(false);
}

QString PicturePath(const std::string& name) {
  return ":/zopra/" + QString::fromStdString(name) + ".png";
}

}  // namespace zopra::platform::qt
