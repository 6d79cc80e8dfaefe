#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::dialogs {

// The main window's settings that the setup dialog edits in place.
struct SetupFields {
  std::string& EncoderPath;
  std::string& DecoderPath;
  std::int16_t& LoadMode;
  std::int16_t& DeleteWatch;
};

// What the setup dialog needs from the main window.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  // Shows the Problem Manager modally.
  virtual void GetHelp(const std::string& helptext, const std::string& linktext) = 0;
  virtual std::string OpenFilename(const std::string& filter,
                                   const std::optional<std::string>& initDir) = 0;
};

// Encoder & Decoder Setup: the two tool paths and the two run switches.
class Form5 : public platform::Window {
 public:
  Form5(platform::Toolkit& kit, SetupFields fields, SetupHost& host);

  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();

  // Declared in tab order, as creation order is the tab order.
  platform::Label Label1;
  platform::TextBox Text1;
  platform::Button Command1;
  platform::Label Label2;
  platform::TextBox Text2;
  platform::Button Command2;
  platform::Line Line1;
  platform::CheckBox Check1;
  platform::CheckBox Check2;
  platform::Line Line2;
  platform::Button Command3;
  platform::Button Command4;

 private:
  void Browse(std::string& setting, platform::TextBox& box);

  SetupFields fields_;
  SetupHost& host_;
};

// Fills the setup dialog from |fields| and shows it modally; returns once it
// has closed.
void Setup_Click(platform::Toolkit& kit, SetupFields fields, SetupHost& host);

}  // namespace zopra::dialogs
