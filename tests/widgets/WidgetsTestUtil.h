#pragma once

// Shared set-up of the widget tests: one QApplication on the test display
// with the program's font substitutions, events through the widget's window
// (as the window system delivers them), screenshots, and waiting on a
// condition.

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/TestApp.h"

using testsupport::TestApp;
using testsupport::TestTmpDir;

class WidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
};

// Shows a top-level widget and waits until it is exposed.
bool ShowAndWait(QWidget* window);
// Mouse input delivered through the window of w; pos in w's coordinates.
void Press(QWidget* w, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton);
void Release(QWidget* w, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton);
void Click(QWidget* w, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton);
void MoveTo(QWidget* w, const QPoint& pos);
// Polls with events processed until done() or the deadline.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// widget->grab() (of area, when given), saved as <name>.png beside the other
// screenshots.
QImage SaveScreen(QWidget* widget, const QString& name, const QRect& area = QRect(QPoint(0, 0), QSize(-1, -1)));
// A pixel of the image, or of the widget's grab, as RGB.
QRgb PixelAt(const QImage& image, int x, int y);
void FlushDeferredDeletes();
