/*
 * Stands in for the main window by installing itself as the frame host on construction and putting
 * the former host back on destruction. In between, views' calls are added to one list as text, and
 * answers come from public fields that a test sets. Calls then picks lines out of that list by
 * prefix.
 */
#include "testing/frame_host_recorder.h"

#include <cstring>

// previous_ is the last member declared, so the answers and the call list already exist when the
// host is installed. Nested recorders must end in reverse order for the right host to return.
FrameHostRecorder::FrameHostRecorder() : previous_(SetMainFrameHost(this)) {}
FrameHostRecorder::~FrameHostRecorder() { SetMainFrameHost(previous_); }

void FrameHostRecorder::ShowViewTools(bool show, int kind) {
  calls.push_back("ShowViewTools " + std::to_string(show) + " " + std::to_string(kind));
}
void FrameHostRecorder::ShowDrawingTools(bool klinePane) {
  calls.push_back("ShowDrawingTools " + std::to_string(klinePane));
}
void FrameHostRecorder::ReleasePeriodButtons() { calls.push_back("ReleasePeriodButtons"); }
// Always answers false, whatever contract is passed.
bool FrameHostRecorder::SetOrderContract(uint32_t stockWord, int flag) {
  calls.push_back("SetOrderContract " + std::to_string(stockWord) + " " + std::to_string(flag));
  return false;
}
void FrameHostRecorder::SetDialogOpen(bool open) { calls.push_back("SetDialogOpen " + std::to_string(open)); }
// Numbers count from 1: 1 gives colors[0], 64 gives colors[63], and 0 or 65 gives 0. Nothing is
// recorded.
COLORREF FrameHostRecorder::ThemeColor(int number) { return number >= 1 && number <= 64 ? colors[number - 1] : 0; }
void FrameHostRecorder::BuildPageMenu(int mark) { calls.push_back("BuildPageMenu " + std::to_string(mark)); }
void FrameHostRecorder::BuildUserBlockMenu() { calls.push_back("BuildUserBlockMenu"); }
bool FrameHostRecorder::AskWebAddress(char (&address)[128]) {
  calls.push_back("AskWebAddress");
  if (webAddress.empty()) return false;
  // Clearing first and copying at most 127 characters keeps the text terminated; a 200-character
  // address is cut to 127. A cancelled dialog leaves the buffer untouched.
  std::memset(address, 0, sizeof address);
  std::strncpy(address, webAddress.c_str(), sizeof address - 1);
  return true;
}

std::vector<std::string> FrameHostRecorder::Calls(const std::string &prefix) const {
  std::vector<std::string> out;
  for (const std::string &c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

// The code is kept, so LineToolCode returns it afterwards.
void FrameHostRecorder::SetLineToolCode(int code) {
  lineTool = code;
  calls.push_back("SetLineToolCode " + std::to_string(code));
}

void FrameHostRecorder::RaiseLineButton() { calls.push_back("RaiseLineButton"); }
void FrameHostRecorder::PressPeriodButton(int period) { calls.push_back("PressPeriodButton " + std::to_string(period)); }
void FrameHostRecorder::CheckScaleItem(int item) { calls.push_back("CheckScaleItem " + std::to_string(item)); }
