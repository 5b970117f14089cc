// The quick clip dialog of the clip editor: the checks of the typed range
// with their messages, the walk through the twelve digit fields, opening and
// closing with the editor's mask, and a typed range exported from the source
// whatever the timeline has cut.

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "ClipFinishFixture.h"
#include "app/clip/ClipDialog.h"
#include "app/clip/ClipNotices.h"
#include "app/clip/ProgressDialog.h"
#include "app/clip/VedioClipDialog.h"
#include "app/widgets/MyTimeEdit.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"

using namespace clipfinish;
using testsupport::SaveScreen;
using testsupport::WaitFor;

namespace {

class QuickClipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Main();
        source_ = Recording(QStringLiteral("quick_source"));
    }
    void SetUp() override {
        ASSERT_FALSE(source_.isEmpty());
        if (!Editor()->isVisible()) {
            ASSERT_TRUE(OpenInEditor(source_));
        }
    }
    static void TearDownTestSuite() { CloseEditor(); }

    static VedioClipDialog* dialog() { return Editor()->quickClipDialog(); }
    // Opens the dialog from the editor's tool row, active with its focus.
    static bool OpenDialog() {
        Editor()->form().quickClipButton->click();
        if (!testsupport::WaitShown(dialog())) {
            ADD_FAILURE() << "not shown";
            return false;
        }
        dialog()->activateWindow();
        // Without a window manager the X server may refuse the focus of a
        // window mapped again a moment ago; Qt is told directly.
        QApplication::setActiveWindow(dialog());
        if (!QTest::qWaitForWindowActive(dialog(), 5000)) {
            ADD_FAILURE() << "not active; active window " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
            return false;
        }
        if (WaitFor([] { return dialog()->field(0)->hasFocus(); }, 5000)) return true;
        ADD_FAILURE() << "focus in field " << Focused() << ", focus widget "
                      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        return false;
    }
    static int Focused() {
        for (int i = 0; i < VedioClipDialog::kFields; ++i)
            if (dialog()->field(i)->hasFocus()) return i;
        return -1;
    }
    static void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    static void Type(const QString& digits) {
        for (const QChar c : digits) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    static QString Texts() {
        QString s;
        for (int i = 0; i < VedioClipDialog::kFields; ++i)
            s += dialog()->field(i)->text().isEmpty() ? QStringLiteral("_") : dialog()->field(i)->text();
        return s;
    }
    static bool RowStyled(int first, const QString& style) {
        for (int i = first; i < first + 6; ++i)
            if (dialog()->field(i)->styleSheet() != style) return false;
        return true;
    }

    static QString source_;
};

QString QuickClipTest::source_;

TEST_F(QuickClipTest, TypedRangesAreCheckedInOrder) {
    ASSERT_TRUE(OpenDialog());
    EXPECT_EQ(Editor()->form().maskWidget->width(), Editor()->form().centralWidget->width());
    struct Case {
        const char* start;
        const char* end;
        const char* error;  // beside a row, or null
        int errorY;         // 28 start row, 80 end row
        const char* tip;    // under the rows, or null
    } cases[] = {
        {"", "", nullptr, 0, "视频时间不能小于10秒"},
        {"000106", "000000", "开始时间错误", 28, nullptr},
        {"000000", "000106", "结束时间错误", 80, nullptr},
        {"000030", "000020", nullptr, 0, "结束时间不能小于开始时间"},
        {"000030", "000039", nullptr, 0, "视频时间不能小于10秒"},
        {"000030", "000030", nullptr, 0, "视频时间不能小于10秒"},
        // A start at the length passes the first test.
        {"000105", "000105", nullptr, 0, "视频时间不能小于10秒"},
        // A start past the length hides what else is wrong.
        {"000200", "000100", "开始时间错误", 28, nullptr},
        {"995959", "995959", "开始时间错误", 28, nullptr},
    };
    bool saved = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.end);
        // As the editor does for a video of 65 999 ms.
        dialog()->ResetDialog(65999);
        ASSERT_EQ(dialog()->durationSeconds(), 65);
        ASSERT_EQ(Texts(), QStringLiteral("____________"));
        ASSERT_EQ(Focused(), 0);
        Type(QString::fromLatin1(c.start));
        Type(QString::fromLatin1(c.end));
        dialog()->saveButton()->click();
        EXPECT_TRUE(dialog()->isVisible());
        EXPECT_FALSE(Editor()->progressDialog()->isVisible());
        EXPECT_EQ(dialog()->errorText()->isVisible(), c.error != nullptr);
        EXPECT_EQ(dialog()->errorIcon()->isVisible(), c.error != nullptr);
        if (c.error) {
            EXPECT_EQ(dialog()->errorText()->text(), QString::fromUtf8(c.error));
            EXPECT_EQ(dialog()->errorIcon()->y(), c.errorY);
            const int row = c.errorY == 28 ? 0 : 6;
            EXPECT_TRUE(RowStyled(row, VedioClipDialog::ErrorStyle()));
            EXPECT_TRUE(RowStyled(6 - row, VedioClipDialog::NormalStyle()));
        }
        EXPECT_EQ(dialog()->tipText()->isVisible(), c.tip != nullptr);
        EXPECT_EQ(dialog()->body()->height(), c.tip ? 214 : 180);
        EXPECT_EQ(dialog()->saveButton()->y(), c.tip ? 170 : 136);
        if (c.tip) {
            EXPECT_EQ(dialog()->tipText()->text(), QString::fromUtf8(c.tip));
        }
        if (!saved && c.error) {
            SaveScreen(dialog(), QStringLiteral("quick_clip_error"));
            saved = true;
        }
        // Any field taking the focus takes every message away.
        dialog()->field(3)->setFocus();
        EXPECT_FALSE(dialog()->errorText()->isVisible());
        EXPECT_FALSE(dialog()->tipText()->isVisible());
        EXPECT_EQ(dialog()->body()->height(), 180);
        EXPECT_TRUE(RowStyled(0, VedioClipDialog::NormalStyle()));
        EXPECT_TRUE(RowStyled(6, VedioClipDialog::NormalStyle()));
    }
    // Escape leaves the dialog open; cancel closes it and lowers the mask.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(dialog()->isVisible());
    dialog()->cancelButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(Editor()->form().maskWidget->width(), 0);
}

TEST_F(QuickClipTest, TypingArrowsAndBackspaceWalkTheFields) {
    ASSERT_TRUE(OpenDialog());
    Type(QStringLiteral("12"));
    Key(Qt::Key_Escape);
    dialog()->CloseDialog();
    // Every opening starts empty with the focus in the first field.
    ASSERT_TRUE(OpenDialog());
    EXPECT_EQ(Texts(), QStringLiteral("____________"));
    struct Step {
        int from;          // field focused first (-1: where the focus is)
        const char* keys;  // digits, or "<" ">" "B" for Left, Right, Backspace
        int focus;         // the field focused after
        const char* texts; // all twelve, "_" for empty
    } steps[] = {
        {0, "<", 0, "____________"},
        {0, "1", 1, "1___________"},
        {-1, "2", 2, "12__________"},
        // Tens of minutes take 0 to 5 only.
        {-1, "7", 2, "12__________"},
        {-1, "5", 3, "125_________"},
        {-1, "<", 2, "125_________"},
        // The whole digit is selected on focus: typing replaces it.
        {-1, "3", 3, "123_________"},
        {5, "9", 6, "123__9______"},
        {-1, "<", 5, "123__9______"},
        {-1, ">", 6, "123__9______"},
        // Backspace in an empty field clears and enters the one before.
        {-1, "B", 5, "123_________"},
        {3, "4", 4, "1234________"},
        // Backspace in a filled field clears it and stays.
        {3, "B", 3, "123_________"},
        {11, "8", 11, "123________8"},
        {-1, ">", 11, "123________8"},
        {6, "0", 7, "123___0____8"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.keys) + " from " + std::to_string(s.from));
        if (s.from >= 0) dialog()->field(s.from)->setFocus();
        for (const char* k = s.keys; *k; ++k) {
            if (*k == '<') {
                Key(Qt::Key_Left);
            } else if (*k == '>') {
                Key(Qt::Key_Right);
            } else if (*k == 'B') {
                Key(Qt::Key_Backspace);
            } else {
                Type(QString(QLatin1Char(*k)));
            }
        }
        EXPECT_EQ(Focused(), s.focus);
        EXPECT_EQ(Texts(), QString::fromLatin1(s.texts));
    }
    dialog()->CloseDialog();
    EXPECT_EQ(Editor()->form().maskWidget->width(), 0);
}

TEST_F(QuickClipTest, ATypedRangeExportsThoseSourceTimes) {
    // Cut parts on the timeline do not change what the typed times address.
    SetSelection({{0, 3000}, {9000, Editor()->mediaDurationMs()}}, 0, Editor()->mediaDurationMs());
    ASSERT_TRUE(OpenDialog());
    SaveScreen(dialog(), QStringLiteral("quick_clip_dialog"));
    Type(QStringLiteral("000002000014"));
    bool answered = false;
    ProgressDialog* progress = Editor()->progressDialog();
    WhenShown(progress->finishDialog(), [&] {
        progress->finishDialog()->ensureButton()->click();
        answered = true;
    });
    dialog()->saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return answered && !Editor()->isVisible(); }, 180000));
    const QString out = ClipDialog::BuildOutputPath(source_, 1);
    ASSERT_TRUE(QFileInfo(out).isFile());
    clipx::ExpectExportOf(clipx::RecorderFixture(16), out.toStdString(), {{2000, 14000}}, 1.0 / 15, true);
    EXPECT_EQ(Editor()->form().maskWidget->width(), 0);
}

}  // namespace
