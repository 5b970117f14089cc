#pragma once

// A host window on the test display and a player of libReelview.so showing
// frames in it, with the screen read back from the X server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <string>
#include <vector>

#include "IReelview.h"
#include "ReelviewTestUtil.h"
#include "tests/support/TestApp.h"

namespace reeltest {

constexpr uint32_t kRed = 0xE02010;
constexpr uint32_t kBlue = 0x1030D0;
constexpr uint32_t kGreen = 0x20C040;

class PlayerTest : public ::testing::Test {
protected:
    static constexpr int kFrameW = 160;
    static constexpr int kFrameH = 120;

    void SetUp() override {
        testsupport::TestApp();
        SetVideoRender(-1);
        SetRgb32Render(-1);
        host = new QWidget();
        host->setWindowTitle(QStringLiteral("reelview host"));
        host->setGeometry(40, 40, 320, 240);
        host->setStyleSheet(QStringLiteral("background: #808080;"));
        host->show();
        ASSERT_TRUE(WaitUntil([&] { return host->windowHandle() && host->windowHandle()->isExposed(); }, 5000));
        player = CreateVideoPlayer(0);
        ASSERT_NE(player, nullptr);
    }

    void TearDown() override {
        if (player) {
            player->CleanupMgr();
            player->Release();
            player = nullptr;
        }
        delete host;
        host = nullptr;
        SetVideoRender(-1);
        SetRgb32Render(-1);
        PumpFor(20);
    }

    // As the camera preview does: the video widget fills the host.
    void FitVideo() {
        QWidget* video = player->GetVideoWindow();
        ASSERT_NE(video, nullptr);
        video->setGeometry(0, 0, host->width(), host->height());
        video->raise();
    }

    // Offers frame until the stream takes it.
    bool Feed(const std::vector<uint8_t>& frame, int timeoutMs = 3000) {
        return WaitUntil(
            [&] {
                uint8_t* buffer = nullptr;
                int size = 0;
                if (player->GetDestBuffer(&buffer, &size) != 0 || !buffer ||
                    size < static_cast<int>(frame.size())) {
                    return false;
                }
                std::memcpy(buffer, frame.data(), frame.size());
                player->CommitDestBuffer();
                return true;
            },
            timeoutMs);
    }

    // What the X server shows of the host's client area.
    QImage Screen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPoint origin = host->mapToGlobal(QPoint(0, 0));
        return screen->grabWindow(0, origin.x(), origin.y(), host->width(), host->height()).toImage();
    }

    // Keeps feeding frame until the screen shows top over bottom in the host.
    bool ShowsBands(const std::vector<uint8_t>& frame, uint32_t top, uint32_t bottom, int timeoutMs = 5000) {
        return WaitUntil(
            [&] {
                Feed(frame, 200);
                PumpFor(30);
                const QImage shot = Screen();
                const int w = shot.width();
                const int h = shot.height();
                return Coverage(shot, QRect(w / 8, h / 8, w * 3 / 4, h / 4), top) > 0.95 &&
                       Coverage(shot, QRect(w / 8, h * 5 / 8, w * 3 / 4, h / 4), bottom) > 0.95;
            },
            timeoutMs);
    }

    void SaveScreen(const std::string& name) { Screen().save(QString::fromStdString(TmpDir() + "/" + name)); }

    QWidget* host = nullptr;
    IReelview* player = nullptr;
};

}  // namespace reeltest
