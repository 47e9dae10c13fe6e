// The terminal's program: the Qt application, the start-up object, then the
// program entry, which creates the main window and runs until it closes.
#include <QApplication>

#include <string>
#include <vector>

#include "market/utildata.h"
#include "classlib/forms.h"
#include "classlib/richview.h"
#include "platform/qtbridge.h"
#include "platform/winctrl.h"
#include "platform/winuser.h"
#include "shell/entry.h"
#include "shell/mframe.h"
#include "shell/settings_store.h"

namespace {
constexpr int kDisplayWaitMs = 10000;
}  // namespace

int main(int argc, char **argv) {
  platform::PrepareWebEngine();
  // The windows' images reach the X server through the connection, not
  // shared memory: a shared-memory image waits for the server's word before
  // it is drawn again, a round trip on every step of the scrolling ticker,
  // which is most of what the program does at rest. A user's own setting
  // stands.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  // Qt aborts when the display refuses its connection: the display is given
  // a few seconds, and one that never takes a connection ends the program
  // with a line that says what to do.
  if (!platform::WaitForDisplay(kDisplayWaitMs)) return 1;
  QApplication app(argc, argv);
  platform::InitGuiThread();
  platform::RegisterStandardControls();
  StartUtilData(LoadDisplaySettings);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunProgramEntry(DefaultEntryServices(), [&arguments] {
    TMFrame *frame = new TMFrame(Application(), DefaultFrameParts(), arguments);
    Application()->SetMainForm(frame);
    if (!frame->closing) frame->Show();
    Application()->Run();
    delete frame;
  });
}
