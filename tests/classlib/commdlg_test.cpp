/*
 * Checks that the Win32 common dialog calls turn a request structure into a question for the
 * dialog and write the answer back into it. In those tests a CommonDialogRecorder takes the
 * dialog's place: answers are queued before the call that uses them, and the questions asked are
 * kept for checking. A call that finds no answer queued counts as cancelled. The filter and
 * extension helpers are called directly, and the last test looks into a Qt file dialog that is
 * never shown.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QDialogButtonBox>
#include <QFileDialog>

#include <cstring>

#include "classlib/commdlg.h"
#include "testing/common_dialog_recorder.h"

namespace {

// The buffer carries the suggested name in and the chosen path out. The request only points at it,
// so it has to outlive the call.
OPENFILENAMEA Request(char *buffer, DWORD size) {
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.lpstrFile = buffer;
  request.nMaxFile = size;
  return request;
}

TEST(CommonDialogTest, FileDialogPassesItsQuestionAndWritesTheAnswer) {
  CommonDialogRecorder recorder;
  recorder.QueueFile({true, "C:\\data\\export", 1});
  char buffer[64] = "start.pio";
  OPENFILENAMEA request = Request(buffer, sizeof buffer);
  // Descriptions and patterns alternate, each ended by a NUL, and an empty string ends the list.
  // The literal's own closing NUL supplies that, so four strings give two filters.
  request.lpstrFilter = "指标导出文件(*.pio)\0*.pio\0所有文件\0*.*\0";
  request.lpstrInitialDir = ".\\";
  request.lpstrTitle = "指标导出";
  request.lpstrDefExt = "pio";
  request.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  ASSERT_TRUE(GetSaveFileNameA(&request));

  ASSERT_EQ(recorder.FileRequests().size(), 1u);
  const platform::FileDialogRequest &asked = recorder.FileRequests()[0];
  EXPECT_EQ(asked.kind, platform::FileDialogKind::Save);
  EXPECT_EQ(asked.title, "指标导出");
  EXPECT_EQ(asked.initialDir, ".\\");
  EXPECT_EQ(asked.fileName, "start.pio");
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].description, "指标导出文件(*.pio)");
  EXPECT_EQ(asked.filters[1].patterns, "*.*");
  EXPECT_EQ(asked.flags, DWORD(OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR));

  EXPECT_STREQ(buffer, "C:\\data\\export.pio");  // the default extension is added
  // Both offsets count from 0: "C:\data\" takes 8 characters, so the name starts at 8. "export"
  // fills 8 to 13, the dot is at 14 and the extension starts at 15.
  EXPECT_EQ(request.nFileOffset, 8);
  EXPECT_EQ(request.nFileExtension, 15);
}

TEST(CommonDialogTest, CancelTooSmallBufferAndMalformedRequestsFail) {
  CommonDialogRecorder recorder;
  char buffer[8] = "x";
  OPENFILENAMEA request = Request(buffer, sizeof buffer);
  EXPECT_FALSE(GetOpenFileNameA(&request));  // nothing queued: cancelled
  // Cancelling returns false just as a failure does; the error code 0 tells them apart.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(buffer, "x");

  // The path needs 18 characters and a NUL, but the buffer holds 8 bytes. The call fails and
  // leaves an empty string, not a path cut short.
  recorder.QueueFile({true, "C:\\a\\long name.txt", 1});
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
  EXPECT_STREQ(buffer, "");

  OPENFILENAMEA noBuffer = Request(nullptr, 0);
  EXPECT_FALSE(GetOpenFileNameA(&noBuffer));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_INITIALIZATION));
  EXPECT_FALSE(GetOpenFileNameA(nullptr));
  EXPECT_EQ(recorder.FileRequests().size(), 2u);  // malformed requests never reach the dialog
}

TEST(CommonDialogTest, FilterListsInBothForms) {
  // A list cut short after a description keeps only the complete pairs.
  auto pairs = platform::ParseFilterPairs("A\0*.a\0B\0");
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].patterns, "*.a");
  // The bar form pairs its parts in the same way. A semicolon stays inside its pattern, and the
  // last description, having no pattern, is dropped.
  auto bar = platform::ParseFilterBar("位图(*.BMP)|*.bmp|PNG|*.png;*.PNG|dangling");
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[1].patterns, "*.png;*.PNG");
  EXPECT_TRUE(platform::ParseFilterBar("").empty());
  // The dot in the folder name does not count as an extension; only the part after the last
  // backslash matters.
  EXPECT_EQ(platform::WithDefaultExtension("dir.x\\name", "txt"), "dir.x\\name.txt");
  EXPECT_EQ(platform::WithDefaultExtension("name.TXT", "txt"), "name.TXT");
}

TEST(CommonDialogTest, ColourDialogStartsFromTheGivenColour) {
  CommonDialogRecorder recorder;
  recorder.QueueColor({true, 0xFF123456});
  CHOOSECOLORA request{};
  request.lStructSize = sizeof request;
  request.rgbResult = RGB(1, 2, 3);
  // This flag makes rgbResult the colour the dialog starts from.
  request.Flags = CC_RGBINIT;
  ASSERT_TRUE(ChooseColorA(&request));
  EXPECT_EQ(recorder.ColorRequests()[0].color, RGB(1, 2, 3));
  EXPECT_EQ(request.rgbResult, 0x00123456u);  // the top byte is cleared
  EXPECT_FALSE(ChooseColorA(&request));       // cancelled
  EXPECT_EQ(request.rgbResult, 0x00123456u);
}

// Qt's own dialogs speak the system's language from the start-up the
// program and the tests share: the file dialog behind GetOpenFileNameA
// (Qt's, not the desktop's) offers "取消", not "Cancel".
TEST(CommonDialogTest, QtsOwnFileDialogSpeaksChinese) {
  QFileDialog dialog(nullptr, QString());
  // The desktop's own dialog would have no Qt button box to look into.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto *box = dialog.findChild<QDialogButtonBox *>();
  ASSERT_NE(box, nullptr);
  const QPushButton *cancel = box->button(QDialogButtonBox::Cancel);
  ASSERT_NE(cancel, nullptr);
  // The ampersand only marks the shortcut letter, so it is removed before comparing.
  EXPECT_EQ(cancel->text().remove(QLatin1Char('&')), QStringLiteral("取消"));
}

}  // namespace
