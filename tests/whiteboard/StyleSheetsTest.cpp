// The whiteboard's windows take their style sheets: shown, they print nothing
// on the console (a sheet Qt cannot parse is dropped with a warning).

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "app/whiteboard/DoodleWidget.h"
#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/LinesChoosedWidget.h"
#include "app/whiteboard/PaintSizeColorWidget.h"
#include "app/whiteboard/WhiteBlackBoardWidget.h"
#include "app/whiteboard/WhiteboardState.h"
#include "tests/support/QtMessages.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

class StyleSheetsTest : public WhiteboardTest {};

TEST_F(StyleSheetsTest, EveryWhiteboardWindowShowsWithoutAWarning) {
    testsupport::QtMessages messages;
    g_whiteBoardOn = true;
    {
        // The board with its tool bar and page bar, the doodle layer with its
        // own tool bar, and the tool bars' popups.
        WhiteBlackBoardWidget board;
        board.setGeometry(200, 100, 800, 600);
        board.ShowToolBar();
        board.show();
        DoodleWidget doodle;
        doodle.setGeometry(300, 200, 800, 600);
        doodle.ShowToolBar();
        doodle.show();
        PaintSizeColorWidget sizes(nullptr);
        LinesChoosedWidget lines(nullptr);
        DxfSegWidget figures(nullptr);
        for (QWidget* w : {static_cast<QWidget*>(&sizes), static_cast<QWidget*>(&lines),
                           static_cast<QWidget*>(&figures)})
            w->show();
        QApplication::processEvents();
    }
    EXPECT_EQ(messages.Text(), QString()) << messages.Text().toStdString();
}

}  // namespace
