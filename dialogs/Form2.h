#pragma once

#include <string>

#include "platform/Controls.h"
#include "platform/Host.h"
#include "platform/Window.h"

namespace zopra::dialogs {

// The message and link of the latest help call; the main window owns one and
// the Problem Manager reads it each time it is built.
struct HelpRequest {
  std::string HelpCaption;
  std::string Hyperlink;
};

// The Problem Manager: a message and a button that opens a link.
class Form2 : public platform::Window {
 public:
  Form2(platform::Toolkit& kit, platform::Host& host, const HelpRequest& request);

  std::string Message() const override { return Label1.Caption(); }
  const std::string& Link() const { return link_; }

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

  platform::Frame Frame1;
  platform::Picture Picture1;
  platform::Label Label1;
  platform::Line Line1;
  platform::Button Command1;
  platform::Button Command2;

 private:
  platform::Host& host_;
  const HelpRequest& request_;
  std::string link_;
};

}  // namespace zopra::dialogs
