// The watermark overlays on the recording-area frame under Xvfb, with the
// settings dialog's schemes from the local platform: the text and picture
// looks, the layout from the placements (with its mends and bad input), the
// move tip, Delete, drags and a resize reported back to the platform, mouse
// input passing through while recording, and the shapes without a
// compositing manager. Screenshots land in test-tmp/screens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <rapidjson/document.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/StringHelpers.h"
#include "app/settings/SetDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/watermark/MarkTips.h"
#include "app/watermark/WaterMarkImageDialog.h"
#include "app/watermark/WaterMarkTextWidget.h"
#include "app/widgets/DragTipWidget.h"
#include "platform/compositor/Compositor.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"

using namespace testsupport;

namespace {

const QColor kQuadrants[4] = {QColor(255, 0, 0), QColor(0, 200, 0), QColor(0, 0, 255), QColor(255, 255, 0)};

// A picture of w x h in four coloured quadrants (top left, top right,
// bottom left, bottom right).
QImage QuadrantPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h / 2, kQuadrants[0]);
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, kQuadrants[1]);
    painter.fillRect(0, h / 2, w / 2, h - h / 2, kQuadrants[2]);
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, kQuadrants[3]);
    return image;
}

std::string Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string TextScheme(int id, int transparency) {
    return R"({"id":)" + std::to_string(id) + R"(,"markType":1,"transparency":)" + std::to_string(transparency) +
           R"(,"text":"水印","color":"ff0000","fontType":2,"fontSize":36,"isBold":1})";
}

// An image scheme whose picture the platform serves as name.png (base64 of
// name in the address, as the program stores pictures).
std::string ImageScheme(int id, int transparency, const std::string& encodedName) {
    return R"({"id":)" + std::to_string(id) + R"(,"markType":0,"transparency":)" + std::to_string(transparency) +
           R"(,"imageUrl":")" + settingstest::TheWorld().platform.HttpBase() + "wm/" + encodedName + R"(.png"})";
}

UsrSettingInfo Placement(const std::string& id, const std::string& pos, int disW, int disH, int w = 0, int h = 0) {
    UsrSettingInfo e;
    e.id = id;
    e.markPos = pos;
    e.markDisW = disW;
    e.markDisH = disH;
    e.markWidth = w;
    e.markHeight = h;
    return e;
}

// Saves already queued (a release reports both overlays) are counted too.
size_t SaveCount() {
    settingstest::DrainRequests();
    return settingstest::RequestsOf("saveUsrSettings").size();
}

// The settingInfo entries of the last saveUsrSettings the platform received,
// once it received more than after saves.
std::vector<UsrSettingInfo> LastSavedPlacements(size_t after = 0) {
    std::vector<UsrSettingInfo> out;
    EXPECT_TRUE(WaitFor([after] { return SaveCount() > after; }, 20000));
    const auto saves = settingstest::RequestsOf("saveUsrSettings");
    if (saves.empty()) return out;
    rapidjson::Document doc;
    doc.Parse(saves.back().Field("settingInfo").c_str());
    if (!doc.IsArray()) return out;
    for (const auto& item : doc.GetArray()) {
        UsrSettingInfo e;
        e.id = item["id"].GetString();
        e.markPos = item["markPos"].GetString();
        e.markDisW = std::stoi(item["markDisW"].GetString());
        e.markDisH = std::stoi(item["markDisH"].GetString());
        e.markWidth = std::stoi(item["markWidth"].GetString());
        e.markHeight = std::stoi(item["markHeight"].GetString());
        out.push_back(e);
    }
    return out;
}

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A press at from, moves to to in steps, a release there: as the window
// system delivers a drag to the window that took the press.
void Drag(QWidget* target, const QPoint& from, const QPoint& to) {
    SendMouse(target, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    SendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i) {
        SendMouse(target, QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
    }
    SendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The screen as shown (composited, when a compositing manager runs).
QImage ScreenAt(const QRect& r) {
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

bool NearColour(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Counts the mouse presses its watched objects get (a press soon after one
// on another window of this process comes as a double click).
class PressCount : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) ++count;
        return false;
    }
};

class Overlays : public ::testing::Test {
protected:
    void SetUp() override {
        settingstest::ResetPeers();
        // Pictures come from the platform itself on the second platform.
        settingstest::UsePlatform("brivo");
        settingstest::FreshImageFolder();
        ASSERT_TRUE(settingstest::TheWorld().platform.AddFile("/wm/cXVhZA==.png", Png(QuadrantPicture(160, 100))));
        // A white sheet below everything: what the overlays lie over.
        m_sheet = std::make_unique<QWidget>();
        m_sheet->setWindowFlags(Qt::FramelessWindowHint);
        m_sheet->setStyleSheet(QStringLiteral("background: white;"));
        m_sheet->setGeometry(150, 100, 1000, 700);
        m_sheet->show();
        ASSERT_TRUE(WaitShown(m_sheet.get()));
    }

    // The frame at (200, 150) 900 x 600 with the schemes of json and the
    // placements laid out.
    void LayOut(const std::string& json, const std::vector<UsrSettingInfo>& placements) {
        settingstest::ScriptMarkList(json);
        m_dialog = settingstest::LoadedDialog();
        m_area = std::make_unique<RECAreaWidget>(nullptr);
        // The frame's own drag tip stays out of the screenshots.
        if (m_area->dragTip()) m_area->dragTip()->hide();
        m_area->setGeometry(200, 150, 900, 600);
        m_area->show();
        ASSERT_TRUE(WaitShown(m_area.get()));
        m_area->SetSelectedMarks(placements);
        m_area->ShowSelectedMarks();
        Settle();
    }

    bool StartCompositor() {
        if (!m_compositor.Start()) return false;
        return WaitFor([] { return plat::CompositorRunning(); }, 15000);
    }
    bool StopCompositor() {
        m_compositor.Stop();
        return WaitFor([] { return !plat::CompositorRunning(); }, 15000);
    }

    void TearDown() override {
        m_area.reset();
        m_dialog.reset();
        m_sheet.reset();
        FlushDeferredDeletes();
        m_compositor.Stop();
    }

    CompositorProcess m_compositor;
    std::unique_ptr<QWidget> m_sheet;
    std::unique_ptr<SetDialog> m_dialog;
    std::unique_ptr<RECAreaWidget> m_area;
};

TEST_F(Overlays, ColourTextsReadAsHexPairs) {
    struct Case {
        const char* text;
        QColor colour;
    };
    const Case cases[] = {
        {"ff0000", QColor(255, 0, 0)},  {"#0091ff", QColor(0, 145, 255)}, {"0091ff", QColor(0, 145, 255)},
        {"", QColor(0, 0, 0)},          {"12345", QColor(0, 0, 0)},       {"ff00001", QColor(0xf0, 0x00, 0x01)},
        {"g0a0zz", QColor(0, 160, 0)},  {"1g00f", QColor(0, 0, 0)},       {"1g00ff", QColor(1, 0, 255)},
    };
    for (const Case& c : cases) EXPECT_EQ(WaterMarkTextWidget::ParseMarkColor(c.text), c.colour) << c.text;
}

TEST_F(Overlays, TextTakesTheSchemeAndOpacityNeedsACompositingManager) {
    ASSERT_TRUE(StartCompositor());
    WaterMarkTextWidget text;
    text.SetMarkInfo(100, QStringToAnsi(QString::fromUtf8("水印")), "ff0000", 2, 14, true);
    EXPECT_EQ(text.label->font().family(), QStringLiteral("Microsoft YaHei"));
    EXPECT_EQ(text.label->font().pointSize(), 14);
    EXPECT_TRUE(text.label->font().bold());
    EXPECT_EQ(text.label->text(), QString::fromUtf8("水印"));
    EXPECT_EQ(text.label->styleSheet(), QStringLiteral("color:rgba(255,0,0,255)"));
    EXPECT_EQ(text.label->pos(), QPoint(2, 2));
    EXPECT_EQ(text.size(), text.label->size() + QSize(4, 4));
    text.SetMarkInfo(50, "a", "0091ff", 0, 12, false);
    EXPECT_EQ(text.label->styleSheet(), QStringLiteral("color:rgba(0,145,255,127)"));
    EXPECT_EQ(text.label->font().family(), QStringLiteral("SimHei"));
    EXPECT_FALSE(text.label->font().bold());

    // Unblended the text is opaque and drawn without soft edges.
    ASSERT_TRUE(StopCompositor());
    Settle();
    EXPECT_EQ(text.label->styleSheet(), QStringLiteral("color:rgba(0,145,255,255)"));
    EXPECT_EQ(text.label->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
}

TEST_F(Overlays, PictureOpacityTopsAt254WhileTextReaches255) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    struct Case {
        int transparency;
        int pictureAlpha;
        int textAlpha;
    };
    const Case cases[] = {{100, 254, 255}, {50, 127, 127}, {0, 0, 0}};
    for (const Case& c : cases) {
        const QImage shown = WaterMarkImageDialog::MakeTransparentPixmap(red, c.transparency).toImage();
        EXPECT_EQ(qAlpha(shown.pixel(1, 1)), c.pictureAlpha) << c.transparency;
        EXPECT_EQ(WaterMarkTextWidget::MarkAlpha(c.transparency), c.textAlpha) << c.transparency;
    }
}

TEST_F(Overlays, PictureGeometryFixesRatioAndMinimum) {
    const QString path = settingstest::FreshImageFolder() + QStringLiteral("/quad.png");
    ASSERT_TRUE(QuadrantPicture(160, 100).save(path));
    WaterMarkImageDialog image;
    ASSERT_TRUE(image.SetMarkImage(100, QStringToAnsi(path)));
    struct Case {
        QSize size;
        float ratio;
        QSize minimum;
        QSize expected;
    };
    const Case cases[] = {
        {{300, 150}, 2.0f, {100, 50}, {300, 150}},
        {{150, 300}, 0.5f, {50, 100}, {150, 300}},
        {{200, 200}, 1.0f, {100, 100}, {200, 200}},
        // No size: the picture's own.
        {{0, 0}, 1.6f, {100, 62}, {160, 100}},
        {{300, -5}, 1.6f, {100, 62}, {160, 100}},
    };
    for (const Case& c : cases) {
        image.SetMarkGeometry(c.size.width(), c.size.height(), 300, 200);
        EXPECT_FLOAT_EQ(image.aspectRatio(), c.ratio) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(image.minimumSize(), c.minimum) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(image.size(), c.expected) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(image.pos(), QPoint(300, 200));
    }
    // A picture that cannot be read keeps what was shown, and says so.
    EXPECT_FALSE(image.SetMarkImage(100, QStringToAnsi(path + QStringLiteral(".missing"))));
    EXPECT_TRUE(image.hasPicture());
}

TEST_F(Overlays, PlacementsLayTheSchemesOutWithTheTipUnderTheFirstPicture) {
    ASSERT_TRUE(StartCompositor());
    LayOut("[" + TextScheme(1, 100) + "," + ImageScheme(2, 50, "cXVhZA==") + "]",
           {Placement("1", "topLeft", 20, 20), Placement("2", "bottomRight", 30, 30)});
    WaterMarkTextWidget* text = m_area->textMark(0);
    WaterMarkImageDialog* image = m_area->imageMark(1);
    ASSERT_TRUE(text->isVisible());
    ASSERT_TRUE(image->isVisible());
    EXPECT_FALSE(m_area->textMark(1)->isVisible());
    EXPECT_FALSE(m_area->imageMark(0)->isVisible());
    EXPECT_EQ(text->pos(), QPoint(220, 170));
    // No stored size: the picture's own, 160 x 100.
    EXPECT_EQ(image->geometry(), QRect(1100 - 30 - 160, 750 - 30 - 100, 160, 100));

    // Each overlay reported its placement and the platform has them.
    ASSERT_TRUE(WaitFor([] { return SaveCount() >= 2; }, 20000));
    const std::vector<UsrSettingInfo> saved = LastSavedPlacements(1);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].markPos, "topLeft");
    EXPECT_EQ(saved[0].markDisW, 20);
    EXPECT_EQ(saved[0].markWidth, text->width());
    EXPECT_EQ(saved[0].markHeight, text->height());
    EXPECT_EQ(saved[1].markPos, "bottomRight");
    EXPECT_EQ(saved[1].markDisW, 30);
    EXPECT_EQ(saved[1].markDisH, 30);
    EXPECT_EQ(saved[1].markWidth, 160);

    // The move tip centred under the first visible overlay: image slot 1.
    WaterMarkTipWidget* tip = m_area->markTip();
    ASSERT_TRUE(WaitShown(tip));
    EXPECT_EQ(tip->pos(), QPoint(image->x() + 80 - tip->width() / 2, image->y() + 100));

    // On the screen: the picture blended half over the white sheet, the red
    // glyphs inside the text's box.
    ASSERT_TRUE(WaitShown(image));
    ASSERT_TRUE(WaitShown(text));
    const QPoint inner[4] = {{24, 24}, {56 + 80, 24}, {24, 76}, {56 + 80, 76}};
    QColor expected[4];
    for (int q = 0; q < 4; ++q) {
        expected[q] = QColor((kQuadrants[q].red() * 127 + 255 * 128) / 255,
                             (kQuadrants[q].green() * 127 + 255 * 128) / 255,
                             (kQuadrants[q].blue() * 127 + 255 * 128) / 255);
    }
    // The compositing manager paints the mapped overlay on its own time.
    QImage shot;
    WaitFor([&] {
        shot = ScreenAt(image->geometry());
        for (int q = 0; q < 4; ++q) {
            if (!NearColour(shot.pixelColor(inner[q]), expected[q], 12)) return false;
        }
        return true;
    }, 5000);
    for (int q = 0; q < 4; ++q) {
        EXPECT_TRUE(NearColour(shot.pixelColor(inner[q]), expected[q], 12))
            << q << " " << shot.pixelColor(inner[q]).name().toStdString();
    }
    SaveRootScreen(QStringLiteral("overlays_frame"));

    // Focused: the outlines (the picture's with its corner dots).
    image->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return image->isActiveWindow(); }, 5000));
    QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, QPoint(80, 50));
    ASSERT_TRUE(WaitFor([&] { return image->hasFocus(); }, 5000));
    // The compositing manager repaints the screen in its own time.
    const auto outlined = [](const QImage& shot, const QPoint& p, const QColor& colour) {
        return NearColour(shot.pixelColor(p), colour, 8);
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            const QImage focused = ScreenAt(image->geometry());
            return outlined(focused, {4, 50}, QColor(235, 139, 14)) && outlined(focused, {4, 4}, QColor(235, 139, 14));
        },
        5000));
    SaveRootScreen(QStringLiteral("overlays_frame_image_focused"));
    text->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return text->isActiveWindow(); }, 5000));
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return text->hasFocus(); }, 5000));
    EXPECT_TRUE(WaitFor(
        [&] { return outlined(ScreenAt(text->geometry()), {0, text->height() / 2}, QColor(255, 116, 0)); }, 5000));
    SaveRootScreen(QStringLiteral("overlays_frame_text_focused"));

    // "我知道了" takes the tip away for good.
    tip->pushButton->click();
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(m_area->IsNeedTip());
    m_area->ShowSelectedMarks();
    EXPECT_FALSE(tip->isVisible());
}

// Schemes placed for the first time (fitted, as the settings dialog hands
// new ones over) lie neither under the frame's move button (which would take
// their presses and cover them) nor one over the other.
TEST_F(Overlays, NewSchemesLieBesideTheMoveButtonAndEachOther) {
    UsrSettingInfo text = Placement("1", "topLeft", 0, 0);
    UsrSettingInfo image = Placement("2", "topLeft", 0, 0);
    text.needFit = true;
    image.needFit = true;
    LayOut("[" + TextScheme(1, 100) + "," + ImageScheme(2, 50, "cXVhZA==") + "]", {text, image});
    const QRect t = m_area->textMark(0)->frameGeometry();
    const QRect i = m_area->imageMark(1)->frameGeometry();
    ASSERT_TRUE(m_area->textMark(0)->isVisible());
    ASSERT_TRUE(m_area->imageMark(1)->isVisible());
    const QRect button(m_area->geometry().center() - QPoint(30, 30), QSize(62, 62));
    EXPECT_FALSE(t.intersects(button)) << t.x() << "," << t.y() << " " << t.width() << "x" << t.height();
    EXPECT_FALSE(i.intersects(button)) << i.x() << "," << i.y() << " " << i.width() << "x" << i.height();
    EXPECT_FALSE(t.intersects(i));
    EXPECT_TRUE(m_area->geometry().contains(t));
    EXPECT_TRUE(m_area->geometry().contains(i));
    // Centred across the frame as before.
    EXPECT_LE(std::abs(i.center().x() - m_area->geometry().center().x()), 1);
}

TEST_F(Overlays, PlatformPicturesOverTheBoundAreRefusedAndLargerThanShownAreScaledOnArrival) {
    // "huge" and "big" as the program names stored pictures.
    ASSERT_TRUE(settingstest::TheWorld().platform.AddFile(
        "/wm/aHVnZQ==.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22000\" height=\"22000\">"
                            "<rect width=\"22000\" height=\"22000\" fill=\"red\"/></svg>"));
    QImage big(6000, 4000, QImage::Format_RGB32);
    big.fill(Qt::green);
    ASSERT_TRUE(settingstest::TheWorld().platform.AddFile("/wm/Ymln.png", Png(big)));
    big = QImage();
    LayOut("[" + ImageScheme(5, 100, "aHVnZQ==") + "," + ImageScheme(6, 100, "Ymln") + "]",
           {Placement("5", "topLeft", 0, 0, 160, 100), Placement("6", "topLeft", 10, 10, 150, 100)});
    EXPECT_TRUE(m_dialog->GetMarkAt(0).imagePath.empty());
    QString folder;
    SetDialog::GetWaterMarkDir(folder);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/huge.png")));
    EXPECT_FALSE(m_area->imageMark(0)->isVisible());
    const QString stored = AnsiToQString(m_dialog->GetMarkAt(1).imagePath);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(QImageReader(stored).size(), QSize(3240, 2160));
    EXPECT_EQ(m_area->imageMark(1)->pictureSize(), QSize(3240, 2160));
    EXPECT_TRUE(m_area->imageMark(1)->isVisible());
}

TEST_F(Overlays, BadPicturesShowNothingAndPlacementsOutsideArePulledIn) {
    LayOut("[" + ImageScheme(3, 100, "bm9uZQ==") + "," + TextScheme(4, 100) + "]",
           {Placement("3", "topLeft", 0, 0, 160, 100), Placement("4", "bottomRight", -400, 5000)});
    EXPECT_FALSE(m_area->imageMark(0)->isVisible());
    WaterMarkTextWidget* text = m_area->textMark(1);
    ASSERT_TRUE(text->isVisible());
    // Distances that put it past the right and above the top: at the top
    // right corner of the recorded rectangle, inside the frame's band.
    const QRect recorded = m_area->RecordedRect();
    EXPECT_EQ(recorded, QRect(206, 156, 890, 590));
    EXPECT_EQ(text->x(), recorded.right() - text->width());
    EXPECT_EQ(text->y(), recorded.top());
    // The tip goes under the only overlay shown.
    EXPECT_TRUE(m_area->markTip()->isVisible());
    EXPECT_EQ(m_area->markTip()->y(), text->y() + text->height());
}

TEST_F(Overlays, DeleteMovesTheSecondSchemeOntoSlotZero) {
    LayOut("[" + TextScheme(1, 100) + "," + ImageScheme(2, 100, "cXVhZA==") + "]",
           {Placement("1", "topLeft", 20, 20), Placement("2", "topLeft", 300, 200, 160, 100)});
    m_dialog->ToggleMarkSelection(0);
    m_dialog->ToggleMarkSelection(1);
    ASSERT_EQ(m_dialog->GetSelectedMarkCount(), 2);
    ASSERT_TRUE(m_area->imageMark(1)->isVisible());
    WaterMarkTextWidget* text = m_area->textMark(0);
    text->activateWindow();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_TRUE(text->isVisible());
    QTest::keyClick(text, Qt::Key_Delete);
    EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(m_area->imageMark(1)->isVisible());
    ASSERT_TRUE(m_area->imageMark(0)->isVisible());
    EXPECT_EQ(m_area->imageMark(0)->pos(), QPoint(500, 350));
    EXPECT_EQ(m_area->GetSelectedMarks().size(), 1u);
    EXPECT_EQ(m_dialog->GetSelectedMarkCount(), 1);
    EXPECT_FALSE(m_dialog->GetMarkAt(0).isSelected);
    // Escape leaves a focused picture where it is.
    QTest::keyClick(m_area->imageMark(0), Qt::Key_Escape);
    EXPECT_TRUE(m_area->imageMark(0)->isVisible());
}

TEST_F(Overlays, DragsStayInsideTheFrameAndReportWhereTheyEnded) {
    LayOut("[" + TextScheme(1, 100) + "," + ImageScheme(2, 100, "cXVhZA==") + "]",
           {Placement("1", "topLeft", 20, 20), Placement("2", "topLeft", 300, 200, 160, 100)});
    WaterMarkTextWidget* text = m_area->textMark(0);
    WaterMarkImageDialog* image = m_area->imageMark(1);
    ASSERT_TRUE(m_area->markTip()->isVisible());

    // Dragged far left: the text stops at the recorded rectangle's edge (the
    // frame's band is not recorded), the picture's transparent border 2 px
    // beyond; the first move takes the tip away.
    const int left = m_area->RecordedRect().left();
    Drag(text, text->pos() + QPoint(5, 5), QPoint(0, 300));
    EXPECT_EQ(text->x(), left);
    EXPECT_FALSE(m_area->IsNeedTip());
    EXPECT_FALSE(m_area->markTip()->isVisible());
    size_t saves = SaveCount();
    Drag(image, image->pos() + QPoint(80, 50), QPoint(-100, 400));
    EXPECT_EQ(image->x(), left - 2);
    std::vector<UsrSettingInfo> saved = LastSavedPlacements(saves);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(image->y(), 350);
    EXPECT_EQ(saved[1].markPos, "topLeft");
    EXPECT_EQ(saved[1].markDisW, left - 2 - 200);
    EXPECT_EQ(saved[1].markDisH, 200);

    // The right edge of the picture pulled out: wider (to the cursor) and,
    // in ratio, taller.
    const QPoint edge(image->geometry().right() - 3, image->y() + 50);
    saves = SaveCount();
    Drag(image, edge, edge + QPoint(80, 0));
    EXPECT_EQ(image->width(), edge.x() + 80 - (left - 2));
    EXPECT_EQ(image->height(), static_cast<int>((edge.x() + 80 - (left - 2)) / 1.6f));
    saved = LastSavedPlacements(saves);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].markWidth, image->width());
    EXPECT_EQ(saved[1].markHeight, image->height());

    // A click without a move still reports.
    saves = SaveCount();
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(WaitFor([saves] { return SaveCount() == saves + 1; }, 20000));

    // A smaller frame takes the overlays inside; moved by its button, they
    // go with it.
    m_area->setGeometry(200, 150, 400, 300);
    m_area->UpdateMarkOverlays();
    EXPECT_TRUE(m_area->RecordedRect().adjusted(-2, -2, 2, 2).contains(image->frameGeometry()));
    EXPECT_TRUE(m_area->RecordedRect().contains(text->frameGeometry()));
    const QPoint textOffset = text->pos() - m_area->pos();
    const QPoint imageOffset = image->pos() - m_area->pos();
    QPushButton* button = m_area->moveButton();
    const QPoint grip = button->mapToGlobal(QPoint(button->width() / 2, button->height() / 2));
    SendMouse(button, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    SendMouse(button, QEvent::MouseMove, grip + QPoint(150, 120), Qt::NoButton, Qt::LeftButton);
    SendMouse(button, QEvent::MouseButtonRelease, grip + QPoint(150, 120), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m_area->pos(), QPoint(350, 270));
    EXPECT_EQ(text->pos() - m_area->pos(), textOffset);
    EXPECT_EQ(image->pos() - m_area->pos(), imageOffset);
}

TEST_F(Overlays, WhileRecordingClicksFallThroughToTheWindowBelow) {
    ASSERT_TRUE(StartCompositor());
    QPushButton below(QStringLiteral("below"));
    below.setWindowFlags(Qt::FramelessWindowHint);
    below.setGeometry(400, 300, 300, 200);
    below.show();
    ASSERT_TRUE(WaitShown(&below));
    int clicks = 0;
    QObject::connect(&below, &QPushButton::clicked, [&clicks] { ++clicks; });
    LayOut("[" + ImageScheme(2, 100, "cXVhZA==") + "]", {Placement("2", "topLeft", 250, 200, 160, 100)});
    WaterMarkImageDialog* image = m_area->imageMark(0);
    ASSERT_TRUE(WaitShown(image));
    ASSERT_TRUE(below.geometry().contains(image->geometry()));
    const QPoint centre = image->geometry().center();
    auto clickAt = [](const QPoint& p) {
        return Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    };

    m_area->SetMarksMouseTransparent();
    Settle();
    ASSERT_EQ(clickAt(centre), 0);
    EXPECT_TRUE(WaitFor([&] { return clicks == 1; }, 10000));
    EXPECT_TRUE(image->isVisible());

    // After the recording the overlay takes the press again.
    PressCount presses;
    image->installEventFilter(&presses);
    m_area->ClearMarksMouseTransparent();
    Settle();
    ASSERT_EQ(clickAt(centre + QPoint(5, 5)), 0);
    EXPECT_TRUE(WaitFor([&] { return presses.count == 1; }, 10000)) << clicks;
    Settle();
    EXPECT_EQ(clicks, 1);
}

TEST_F(Overlays, WhileRecordingASelectedMarkShowsNoEditOutline) {
    ASSERT_TRUE(StopCompositor());
    LayOut("[" + TextScheme(1, 100) + "]", {Placement("1", "topLeft", 20, 20)});
    WaterMarkTextWidget* text = m_area->textMark(0);
    ASSERT_TRUE(WaitShown(text));
    const auto outlined = [text] {
        return NearColour(ScreenAt(text->geometry()).pixelColor(0, text->height() / 2), QColor(255, 116, 0), 8);
    };
    text->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return text->isActiveWindow(); }, 5000));
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return text->hasFocus() && outlined(); }, 5000));

    // The recording starts: the outline goes off the screen (the sheet
    // below paints what it leaves).
    EXPECT_EQ(m_area->SetMarksMouseTransparent(), std::vector<QWidget*>{text});
    EXPECT_TRUE(WaitFor([&] { return !outlined(); }, 5000));
    // Its window made active again (as a window manager may) gives it
    // neither the focus nor the outline.
    m_sheet->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return m_sheet->isActiveWindow(); }, 5000));
    text->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return text->isActiveWindow(); }, 5000));
    Settle();
    EXPECT_FALSE(text->hasFocus());
    EXPECT_FALSE(outlined());

    // After the recording a click selects it again.
    m_area->ClearMarksMouseTransparent();
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(WaitFor([&] { return text->hasFocus() && outlined(); }, 5000));
}

TEST_F(Overlays, WithoutACompositingManagerOnlyThePaintedPixelsShow) {
    ASSERT_TRUE(StopCompositor());
    // The picture away from the frame's move button in the middle.
    LayOut("[" + TextScheme(1, 60) + "," + ImageScheme(2, 50, "cXVhZA==") + "]",
           {Placement("1", "topLeft", 20, 20), Placement("2", "topLeft", 100, 300, 160, 100)});
    WaterMarkTextWidget* text = m_area->textMark(0);
    WaterMarkImageDialog* image = m_area->imageMark(1);
    ASSERT_TRUE(WaitShown(text));
    ASSERT_TRUE(WaitShown(image));
    Settle();
    SaveRootScreen(QStringLiteral("overlays_no_compositor"));
    // Every pixel of the text's box is the white sheet or red glyph.
    const QImage glyphs = ScreenAt(text->geometry());
    int red = 0;
    for (int y = 0; y < glyphs.height(); ++y) {
        for (int x = 0; x < glyphs.width(); ++x) {
            const QColor c = glyphs.pixelColor(x, y);
            const bool white = NearColour(c, Qt::white, 12);
            const bool isRed = NearColour(c, QColor(255, 0, 0), 12);
            ASSERT_TRUE(white || isRed) << x << "," << y << " " << c.name().toStdString();
            red += isRed;
        }
    }
    EXPECT_GT(red, 50);
    // The picture's border shows the sheet, its inside the quadrants at full
    // opacity.
    const QImage picture = ScreenAt(image->geometry());
    for (int x = 0; x < picture.width(); ++x) {
        EXPECT_TRUE(NearColour(picture.pixelColor(x, 1), Qt::white, 12)) << x;
        EXPECT_TRUE(NearColour(picture.pixelColor(x, picture.height() - 2), Qt::white, 12)) << x;
    }
    EXPECT_TRUE(NearColour(picture.pixelColor(20, 20), kQuadrants[0], 12));
    EXPECT_TRUE(NearColour(picture.pixelColor(140, 80), kQuadrants[3], 12));
}

}  // namespace
