/*
 * Edits the two tool paths and the two run switches directly in the caller's settings, through the
 * references that SetupFields carries. Setup_Click fills the controls and shows the window
 * modally. From then on a Browse button writes a picked path at once, while Okay writes all four
 * values and then tests the paths. Cancel only closes the window, so typed text and changed check
 * boxes are dropped.
 */
#include "dialogs/Form5.h"

#include <utility>

#include "dialogs/Links.h"
#include "dialogs/ToolCheck.h"
#include "jobs/ZOPRAmodule1.h"

namespace zopra::dialogs {
namespace {

using namespace std::string_literals;

// The s suffix keeps the embedded NULs.
const std::string kExecutableFilter = "Executables (*.exe)\0*.exe\0All files (*.*)\0*.*\0\0"s;

// Begins with two spaces because it is appended straight after a sentence's full stop.
const std::string kAssistance = "  Click below if you require assistance using Zopra";

// |missing| is the sum from MissingTools, 1 for the encoder plus 2 for the decoder, so 3 means
// both. Command3_Click does not call this for 0, which would give an empty text.
std::string MissingToolText(int missing, const std::string& encoderPath,
                            const std::string& decoderPath) {
  switch (missing) {
    case 1:
      return "The encoder defined to be at " + encoderPath + " could not be found." + kAssistance;
    case 2:
      return "The decoder defined to be at " + decoderPath + " could not be found." + kAssistance;
    case 3:
      return "Neither the encoder or the decoder could be found." + kAssistance;
    default:
      return {};
  }
}

}  // namespace

Form5::Form5(platform::Toolkit& kit, SetupFields fields, SetupHost& host)
    : Window(kit, "Form5", "Encoder & Decoder Setup", 400, 231),
      Label1(*this, "Label1", {12, 12, 290, 16}, "Encoder EXE"),
      Text1(*this, "Text1", {12, 30, 290, 23}),
      Command1(*this, "Command1", {310, 29, 78, 25}, "Browse..."),
      Label2(*this, "Label2", {12, 64, 290, 16}, "Decoder EXE"),
      Text2(*this, "Text2", {12, 82, 290, 23}),
      Command2(*this, "Command2", {310, 81, 78, 25}, "Browse..."),
      Line1(*this, "Line1", {12, 118, 376, 2}),
      Check1(*this, "Check1", {12, 128, 376, 20}, "Run encoder/decoder minimized to Start bar"),
      Check2(*this, "Check2", {12, 152, 376, 20}, "Auto-delete warning messages (recommended)"),
      Line2(*this, "Line2", {12, 182, 376, 2}),
      Command3(*this, "Command3", {226, 194, 78, 25}, "Okay"),
      Command4(*this, "Command4", {310, 194, 78, 25}, "Cancel"),
      fields_(fields),
      host_(host) {
  Label1.SetBold(true);
  Label2.SetBold(true);
  Command3.SetDefault(true);

  Command1.Click.Connect([this] { Command1_Click(); });
  Command2.Click.Connect([this] { Command2_Click(); });
  Command3.Click.Connect([this] { Command3_Click(); });
  Command4.Click.Connect([this] { Command4_Click(); });
}

void Form5::Command1_Click() { Browse(fields_.EncoderPath, Text1); }

void Form5::Command2_Click() { Browse(fields_.DecoderPath, Text2); }

// Starts in the folder of the stored setting, not of the text being typed,
// and stores a pick at once: Cancel does not take it back.
void Form5::Browse(std::string& setting, platform::TextBox& box) {
  std::string chosen = host_.OpenFilename(kExecutableFilter, jobs::GetFolder(setting));
  // An empty result leaves both the setting and the box as they were.
  if (chosen.empty()) return;
  // Copied before the box gets it, since the next step moves the string away.
  setting = chosen;
  box.SetText(std::move(chosen));
}

// The entries are kept even when a tool is missing; the dialog closes either way.
void Form5::Command3_Click() {
  fields_.EncoderPath = Text1.Text();
  fields_.DecoderPath = Text2.Text();
  fields_.LoadMode = Check1.Value() == 1 ? 1 : 0;
  fields_.DeleteWatch = Check2.Value() == 1 ? 1 : 0;
  const int missing = MissingTools(fields_.EncoderPath, fields_.DecoderPath);
  if (missing != 0) {
    // The message is modal, so this window unloads only after the user has closed it.
    host_.GetHelp(MissingToolText(missing, fields_.EncoderPath, fields_.DecoderPath), HomePageLink);
  }
  UnloadWindow();
}

void Form5::Command4_Click() { UnloadWindow(); }

void Setup_Click(platform::Toolkit& kit, SetupFields fields, SetupHost& host) {
  // The form's copy of |fields| still refers to the caller's variables, so they must outlive the
  // form.
  Form5 form(kit, fields, host);
  form.Text1.SetText(fields.EncoderPath);
  form.Text2.SetText(fields.DecoderPath);
  // Only 1 ticks the box: a setting with another value shows as clear and becomes 0 on Okay.
  form.Check1.SetValue(fields.LoadMode == 1 ? 1 : 0);
  form.Check2.SetValue(fields.DeleteWatch == 1 ? 1 : 0);
  form.ShowModal();
}

}  // namespace zopra::dialogs
