// The animated picture label: the microphone series by sound mode, the
// loading series and their wrap, one timer at a time, and a picture that
// does not load.

#include <QBitmap>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>
#include <vector>

#include "WidgetsTestUtil.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MicroCheckWidget.h"

namespace {

// Drives the picture series of DynamicShowMicLabel frame by frame and checks the frame number,
// size, mask and style sheet that result. A test starts a series and then calls Tick(), which
// fires the label's own child timer by hand, so the sequence does not depend on real time. The
// sound mode is set on the MicroCheckWidget panel and takes effect in the label although neither
// object is handed to the other, so the mode must be set before the frames that depend on it.
class AnimatedLabelTest : public WidgetsTest {
protected:
    void SetUp() override {
        panel_ = std::make_unique<MicroCheckWidget>(nullptr);
        label_ = std::make_unique<DynamicShowMicLabel>(nullptr);
    }

    // Counts direct and nested child timers, so a timer that was stopped but still belongs to the
    // label would be counted too.
    int Timers() const { return label_->findChildren<QTimer*>().size(); }
    // One tick of the running animation, without waiting for its timer.
    void Tick() {
        QTimer* timer = label_->findChild<QTimer*>();
        // A fatal assertion here leaves only Tick(); the calling test records the failure but runs
        // on.
        ASSERT_NE(timer, nullptr);
        // QTimer::timeout is a private signal that cannot be emitted from outside, so it is
        // invoked by name. Label and test share a thread, so the connected step has run when this
        // returns.
        QMetaObject::invokeMethod(timer, "timeout");
    }

    std::unique_ptr<MicroCheckWidget> panel_;
    std::unique_ptr<DynamicShowMicLabel> label_;
};

}  // namespace

TEST_F(AnimatedLabelTest, MicrophoneSeriesFollowsTheSoundMode) {
    struct Case {
        int mode;
        std::vector<int> frames;  // after start, then after each tick
    };
    // Mode 1 has three frames and the others four. In mode 1 the third tick therefore gives 1
    // again, while in modes 0 and 2 it gives 4.
    const Case cases[] = {
        {0, {1, 2, 3, 4, 1, 2}},
        {1, {1, 2, 3, 1, 2, 3, 1}},
        {2, {1, 2, 3, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new label begins at frame 1 again, whereas the panel is kept and just gets the next
        // mode.
        label_ = std::make_unique<DynamicShowMicLabel>(nullptr);
        panel_->setRecordModel(c.mode);
        ASSERT_EQ(panel_->getRecordModel(), c.mode);
        label_->startMicAnimation();
        EXPECT_EQ(label_->findChild<QTimer*>()->interval(), 300);
        // Index 0 checks the frame that the start itself shows, before a tick.
        for (size_t i = 0; i < c.frames.size(); ++i) {
            if (i) Tick();
            EXPECT_EQ(label_->micFrame(), c.frames[i]) << "step " << i;
            // Each frame is a 24-pixel picture that masks the label.
            EXPECT_EQ(label_->size(), QSize(24, 24));
            EXPECT_FALSE(label_->mask().isEmpty());
        }
    }
}

TEST_F(AnimatedLabelTest, ModeChangeSwitchesTheSeriesAtTheNextFrame) {
    panel_->setRecordModel(0);
    label_->startMicAnimation();
    // Three ticks lead from frame 1 to 4, a frame that mode 1 does not have.
    Tick();
    Tick();
    Tick();
    ASSERT_EQ(label_->micFrame(), 4);
    // System sound has no fourth frame: the next one wraps to 1.
    panel_->setRecordModel(1);
    Tick();
    EXPECT_EQ(label_->micFrame(), 1);
}

TEST_F(AnimatedLabelTest, RepeatedMicStartKeepsOneSteadyAnimation) {
    label_->startMicAnimation();
    Tick();
    ASSERT_EQ(label_->micFrame(), 2);
    QTimer* timer = label_->findChild<QTimer*>();
    // A restart would put the frame back to 1, and a second timer would double the speed. The same
    // timer pointer and the unchanged frame 2 rule out both.
    for (int i = 0; i < 5; ++i) label_->startMicAnimation();
    EXPECT_EQ(Timers(), 1);
    EXPECT_EQ(label_->findChild<QTimer*>(), timer);
    EXPECT_EQ(label_->micFrame(), 2);
}

TEST_F(AnimatedLabelTest, StopKeepsTheLastPicture) {
    label_->stopAnimation();  // idle: nothing happens
    EXPECT_EQ(Timers(), 0);
    label_->startLoadAnimation();
    Tick();
    Tick();
    label_->stopAnimation();
    // The count is read without a turn of the event loop, so the timer has to be gone as soon as
    // stopAnimation() returns.
    EXPECT_EQ(Timers(), 0);
    EXPECT_FALSE(label_->isAnimating());
    EXPECT_EQ(label_->loadFrame(), 3);
    EXPECT_EQ(label_->size(), QSize(32, 32));
    label_->stopAnimation();
    EXPECT_EQ(label_->loadFrame(), 3);
}

TEST_F(AnimatedLabelTest, LoadingSeriesShowFrameEightThenOne) {
    struct Case {
        const char* name;
        void (DynamicShowMicLabel::*start)();
        const char* sheetSeries;  // null: a masked picture
    };
    const Case cases[] = {
        {"loading", &DynamicShowMicLabel::startLoadAnimation, nullptr},
        {"camera", &DynamicShowMicLabel::startCameraLoadAnimation, ":/camera/images/img_loading"},
        {"grey 16", &DynamicShowMicLabel::startGray16Animation, ":/camera/images/load16gray"},
        {"white 16", &DynamicShowMicLabel::startWhite16Animation, ":/camera/images/load16white"},
        {"orange 16", &DynamicShowMicLabel::startOrange16Animation, ":/rtmp/images/load16orange"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label_ = std::make_unique<DynamicShowMicLabel>(nullptr);
        (label_.get()->*c.start)();
        EXPECT_EQ(label_->findChild<QTimer*>()->interval(), 150);
        // For the camera series and frame 2 this gives "border-image:
        // url(:/camera/images/img_loading2.png);". It is called only for rows whose sheetSeries is
        // not null.
        auto sheetOf = [&](int frame) {
            return QStringLiteral("border-image: url(%1%2.png);").arg(QLatin1String(c.sheetSeries)).arg(frame);
        };
        if (c.sheetSeries) {
            EXPECT_EQ(label_->styleSheet(), sheetOf(1));
        }
        // The start shows frame 1, seven ticks lead to 8, and the tick of step 9 wraps to 1.
        for (int step = 2; step <= 9; ++step) {
            Tick();
            const int frame = step == 9 ? 1 : step;
            EXPECT_EQ(label_->loadFrame(), frame);
            if (c.sheetSeries) {
                EXPECT_EQ(label_->styleSheet(), sheetOf(frame));
            }
        }
        if (c.sheetSeries) {
            // Every frame's picture exists.
            for (int frame = 1; frame <= 8; ++frame) {
                // The style sheet is compared as text and would match even if its picture were
                // missing, so the picture is loaded here.
                EXPECT_FALSE(QPixmap(QStringLiteral("%1%2.png").arg(QLatin1String(c.sheetSeries)).arg(frame)).isNull());
            }
        }
    }
}

TEST_F(AnimatedLabelTest, StartWhileAnotherRunsKeepsTheOldTimer) {
    label_->startLoadAnimation();
    Tick();
    QTimer* timer = label_->findChild<QTimer*>();
    label_->startGray16Animation();
    EXPECT_EQ(Timers(), 1);
    EXPECT_EQ(label_->findChild<QTimer*>(), timer);
    // The second start replaces picture and frame number at once, although the timer and what it
    // is connected to stay.
    EXPECT_EQ(label_->styleSheet(), QStringLiteral("border-image: url(:/camera/images/load16gray1.png);"));
    EXPECT_EQ(label_->loadFrame(), 1);
    // The old timer still runs the loading series' step.
    Tick();
    EXPECT_EQ(label_->loadFrame(), 2);
    EXPECT_EQ(label_->styleSheet(), QStringLiteral("border-image: url(:/camera/images/load16gray1.png);"));
    // And a microphone start while it runs does nothing.
    label_->startMicAnimation();
    EXPECT_EQ(label_->micFrame(), 1);
    EXPECT_EQ(label_->findChild<QTimer*>(), timer);
}

TEST_F(AnimatedLabelTest, TheTimerAdvancesTheSeries) {
    label_->startCameraLoadAnimation();
    // Uses the real event loop. At 150 ms a frame, frame 3 comes after about 300 ms, and again
    // each 1.2 s if a check misses it.
    EXPECT_TRUE(WaitFor([&] { return label_->loadFrame() == 3; }, 5000));
}

TEST_F(AnimatedLabelTest, PictureThatDoesNotLoadLeavesTheLabelEmpty) {
    // A size other than zero shows that the failed load shrinks the label.
    label_->resize(40, 40);
    // The pictures are unregistered just for the start. They must be back before the Tick() below
    // and for later tests in the same process.
    Q_CLEANUP_RESOURCE(widgets_images);
    label_->startLoadAnimation();
    Q_INIT_RESOURCE(widgets_images);
    EXPECT_EQ(label_->size(), QSize(0, 0));
    EXPECT_TRUE(label_->mask().isEmpty());
    // The next frame loads again.
    Tick();
    EXPECT_EQ(label_->size(), QSize(32, 32));
}

TEST_F(AnimatedLabelTest, ScreenshotOfTheMicrophoneAndLoadingFrames) {
    QWidget strip;
    strip.resize(8 + 4 * 32 + 3 * 32, 40);
    strip.setStyleSheet(QStringLiteral("background: rgb(51, 51, 51);"));
    std::vector<DynamicShowMicLabel*> labels;
    for (int mode = 0; mode < 3; ++mode) {
        panel_->setRecordModel(mode);
        auto* label = new DynamicShowMicLabel(&strip);
        label->move(8 + mode * 32, 8);
        label->startMicAnimation();
        // Two ticks lead from frame 1 to 3, which all three modes have.
        for (int i = 0; i < 2; ++i) QMetaObject::invokeMethod(label->findChild<QTimer*>(), "timeout");
        // Stopping keeps the picture, so the screenshot does not depend on when it is taken.
        label->stopAnimation();
        labels.push_back(label);
    }
    auto* load = new DynamicShowMicLabel(&strip);
    load->move(8 + 3 * 32, 4);
    load->startLoadAnimation();
    load->stopAnimation();
    auto* camera = new DynamicShowMicLabel(&strip);
    camera->setGeometry(8 + 4 * 32 + 8, 4, 32, 32);
    camera->startCameraLoadAnimation();
    camera->stopAnimation();
    for (const auto& [x, start] : {std::pair<int, void (DynamicShowMicLabel::*)()>{0, &DynamicShowMicLabel::startWhite16Animation},
                                   {20, &DynamicShowMicLabel::startOrange16Animation}}) {
        auto* small = new DynamicShowMicLabel(&strip);
        small->setGeometry(8 + 5 * 32 + 16 + x, 12, 16, 16);
        (small->*start)();
        small->stopAnimation();
    }
    ASSERT_TRUE(ShowAndWait(&strip));
    const QImage image = SaveScreen(&strip, QStringLiteral("animated_labels"));
    // The third microphone frame of mode 0 is green inside its capsule.
    bool green = false;
    // Walks down column 20, through the middle of the first 24-pixel label, which starts at x = 8.
    // The mask drops the alpha byte that qRgb sets.
    for (int y = 8; y < 32 && !green; ++y) green = PixelAt(image, 8 + 12, y) == (qRgb(0x1f, 0xb4, 0x6a) & 0xffffff);
    EXPECT_TRUE(green);
}
