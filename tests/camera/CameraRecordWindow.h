#pragma once

// The main window of the camera recording tests: recording into the test's
// "record" folder, placed at (20, 20) with its recording area at (700, 300),
// both shown, and its camera panel opened by the camera button.

#include <gtest/gtest.h>

#include <QRect>
#include <QString>

#include <memory>

#include "app/camera/CameraListWidget.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Waits.h"

namespace camuitest {

// Call inside ASSERT_NO_FATAL_FAILURE.
inline void OpenCameraRecordWindow(std::unique_ptr<TestMainWindow>* window, CameraListWidget** panel) {
    *window = testsupport::OpenRecordingWindow(testsupport::FreshTestDir(QStringLiteral("record")),
                                               QRect(700, 300, 646, 486));
    TestMainWindow& w = **window;
    RECMainWindowTestAccess a(&w);
    w.move(20, 20);
    ASSERT_TRUE(testsupport::WaitShown(&w));
    ASSERT_TRUE(testsupport::WaitShown(a.recArea()));
    w.ui->cameraButton->click();
    *panel = a.cameraList();
    ASSERT_TRUE(testsupport::WaitFor([&] { return (*panel)->isVisible(); }, 10000));
}

}  // namespace camuitest
