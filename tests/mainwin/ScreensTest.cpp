// Screenshots of the main window and its dialogs on the X display, saved as
// artefacts beside the test folder (screens/*.png), with a few pixel checks
// that catch a missing body, picture or text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/core/UserInfo.h"
#include "app/widgets/LmTipDialog.h"
#include "app/shell/QuitTipDialog.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/VideoProcessingWidget.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"

using namespace testsupport;

namespace {

class ScreensTest : public ::testing::Test {
protected:
    // Runs once before the first test, since no widget may be made without a QApplication.
    static void SetUpTestSuite() { TestApp(); }
};

// Pixels of the picture that differ clearly from the colour at 'probe'.
int CountDiffering(const QImage& image, const QRect& area, QPoint probe) {
    // The probe must lie inside the image, on plain background. The distance is the sum over the
    // three channels, without alpha: against (30,30,30) a pixel (50,50,50) gives 60 and is not
    // counted, (51,50,50) gives 61 and is.
    const QRgb base = image.pixel(probe);
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(base)) + qAbs(qGreen(p) - qGreen(base)) + qAbs(qBlue(p) - qBlue(base)) > 60) {
                ++count;
            }
        }
    }
    return count;
}

TEST_F(ScreensTest, MainWindow) {
    CUserInfo::Instance().SetRealName(L"王老师");
    TestMainWindow w;
    w.on_ShowMainWindow();
    QApplication::processEvents();
    const QImage shot = SaveScreen(&w, QStringLiteral("main_window"));
    // Fatal, because the fixed sample points below mean nothing at another size.
    ASSERT_EQ(shot.size(), QSize(640, 260));
    // Transparent margin, dark body, red record button, white time text.
    EXPECT_EQ(qAlpha(shot.pixel(5, 5)), 0);
    // The frame starts 50 px into the grab and the part below the title 36 px further down, so
    // this reads (60, 96).
    const QRgb body = shot.pixel(60, 50 + 36 + 10);
    EXPECT_EQ(qAlpha(body), 255);
    EXPECT_LT(qRed(body) + qGreen(body) + qBlue(body), 3 * 80);
    const QRgb record = shot.pixel(50 + 64 + 39, 50 + 36 + 23 + 10);
    EXPECT_GT(qRed(record), 200);
    EXPECT_LT(qGreen(record), 120);
    // The label's geometry is relative to its parent; the shift turns it into coordinates of the
    // whole grab.
    const QRect time = w.ui->recordTimeLabel->geometry().translated(50, 50 + 36);
    EXPECT_GT(CountDiffering(shot, time, time.topLeft() + QPoint(0, 0)), 20);
    const QRect title = w.ui->titleLabel->geometry().translated(50, 50);
    EXPECT_GT(CountDiffering(shot, title, title.topLeft()), 20);

    w.ShowMaskWidget();
    SaveScreen(&w, QStringLiteral("main_window_masked"));
    w.HideMaskWidget();
    w.ReleaseResource();
}

TEST_F(ScreensTest, RecordErrorDialogBothKinds) {
    QWidget parent;
    RecordErrorDialog* dialog = GetRecordErrorDialog(&parent);
    dialog->SetErrorType(true);
    dialog->show();
    QApplication::processEvents();
    QImage shot = SaveScreen(dialog, QStringLiteral("record_error_folder"));
    ASSERT_EQ(shot.size(), QSize(430, 138));
    EXPECT_EQ(qAlpha(shot.pixel(3, 3)), 0);
    const QRect firstLine(60, 20, 300, 20);
    // The probe lies 2 px left of the text area, so no glyph can become the reference colour. An
    // empty line would count close to 0.
    EXPECT_GT(CountDiffering(shot, firstLine, QPoint(58, 22)), 30);
    dialog->SetErrorType(false);
    // The dialog stays open while its kind changes; pending layout and paint events must run
    // before the second grab.
    QApplication::processEvents();
    shot = SaveScreen(dialog, QStringLiteral("record_error_quality"));
    const QRect secondLine(60, 50, 200, 20);
    EXPECT_GT(CountDiffering(shot, secondLine, QPoint(58, 52)), 30);
    // The blue confirm button.
    const QRgb ensure = shot.pixel(10 + 340 + 4, 10 + 80 + 4);
    EXPECT_GT(qBlue(ensure), 200);
    dialog->close();
}

TEST_F(ScreensTest, QuitTipAndTipDialogAndProcessingPanel) {
    TestMainWindow w;
    QuitTipDialog tip(&w);
    tip.SetTipText(QString::fromUtf8("程序退出当前录制将被删除"), 0);
    tip.show();
    QApplication::processEvents();
    const QImage quit = SaveScreen(&tip, QStringLiteral("quit_tip"));
    EXPECT_GT(CountDiffering(quit, QRect(70, 20, 240, 22), QPoint(68, 22)), 40);
    EXPECT_GT(CountDiffering(quit, QRect(70, 52, 200, 20), QPoint(68, 54)), 30);
    tip.close();

    LmTipDialog notice(&w);
    notice.SetTipText(QString::fromUtf8("星帆录制工具已在运行，请勿重复启动！"));
    notice.SetCancelVisible(false);
    // The same rectangle fixes the sample below: 5 px inside the button, plus the 10 px offset of
    // the body, gives (335, 77).
    notice.SetEnsureGeometry(320, 62, 60, 32);
    notice.show();
    QApplication::processEvents();
    const QImage tipShot = SaveScreen(&notice, QStringLiteral("running_notice"));
    EXPECT_GT(qBlue(tipShot.pixel(10 + 320 + 5, 10 + 62 + 5)), 200);
    notice.close();

    VideoProcessingWidget panel(&w);
    panel.show();
    panel.StartAnimation();
    QApplication::processEvents();
    const QImage busy = SaveScreen(&panel, QStringLiteral("processing_panel"));
    ASSERT_EQ(busy.size(), QSize(210, 130));
    const QRgb white = busy.pixel(20, 20);
    // A sum above 720 means the channels average more than 240, so the panel's background is near
    // white and can serve as reference for the two counts.
    EXPECT_GT(qRed(white) + qGreen(white) + qBlue(white), 3 * 240);
    // Two areas are counted apart, so that one left blank fails even when the other is drawn.
    EXPECT_GT(CountDiffering(busy, QRect(90, 40, 32, 32), QPoint(20, 20)), 20);
    EXPECT_GT(CountDiffering(busy, QRect(70, 80, 81, 21), QPoint(20, 20)), 20);
    panel.StopAnimation();
    panel.close();
}

}  // namespace
