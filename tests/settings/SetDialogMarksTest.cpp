// The scheme list and its cards: colours, opacity, picture placement and
// turn, four slots, two ticks, the placements handed to the record area, and
// the local and remote names of pictures.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/portal/PlatformRecords.h"
#include "app/settings/HotkeyTips.h"
#include "app/settings/MarkBoard.h"
#include "app/settings/SetDialog.h"
#include "app/settings/SettingsHost.h"
#include "app/shell/RECAreaWidget.h"
#include "app/watermark/WaterMarkTextWidget.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"

namespace {

using settingstest::LoadedDialog;
using settingstest::ScriptMarkList;

// The name is a QString here because most names are put together from a slot number. A miss is
// recorded and null comes back.
template <typename W = QWidget>
W* Child(QWidget* dialog, const QString& name) {
    W* widget = dialog->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

// Slots count from 0 but the widget names from 1, and the first has no number: slot 0 gives
// "markTextLabel", slot 1 "markTextLabel_2". The card frames do not follow this; they are called
// markWidget1 to markWidget4.
QString Suffix(int slot) { return slot == 0 ? QString() : QStringLiteral("_%1").arg(slot + 1); }

std::string TextScheme(int id, const std::string& color, int transparency = 100, const std::string& text = "水印") {
    // The text goes into the JSON without escaping, so it must hold no quotation mark or
    // backslash. The id is written as a number although the dialog gives it back as a string.
    return R"({"id":)" + std::to_string(id) + R"(,"markType":1,"transparency":)" + std::to_string(transparency) +
           R"(,"text":")" + text + R"(","color":")" + color + R"(","fontType":2,"fontSize":20,"isBold":0})";
}

// A JPEG of w x h whose orientation tag says "turn by 90 degrees".
QByteArray QuarterTurnedJpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    {
        // The buffer writes into the byte array and is closed by the end of the block, before the
        // array is cut open below.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
    }
    // APP1 "Exif": a big-endian TIFF header with one IFD entry,
    // Orientation (0x0112, SHORT, 1) = 6.
    const char tiff[] = "MM\x00\x2a\x00\x00\x00\x08"
                        "\x00\x01"
                        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                        "\x00\x00\x00\x00";
    // Both lengths are given because the data contains NUL bytes, at which a plain conversion
    // would stop. The -1 drops the terminator of the string literal.
    QByteArray app1 = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff - 1);
    // A JPEG segment length counts its own two bytes but not the marker. The TIFF part has 26
    // bytes and the Exif name 6, so 32 + 2 = 34 is written, high byte first.
    const int length = app1.size() + 2;
    QByteArray segment("\xff\xe1", 2);
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff)).append(app1);
    // The first two bytes are the start-of-image marker, which has to stay in front; the new
    // segment goes directly behind it.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

class SetDialogMarks : public ::testing::Test {
protected:
    void SetUp() override {
        settingstest::ResetPeers();
        m_folder = settingstest::FreshImageFolder();
    }
    QString m_folder;
};

TEST_F(SetDialogMarks, TextCardsTakeTheirColourOpacityAndBackground) {
    struct Row {
        const char* color;
        int transparency;
        const char* card;
        const char* text;
    };
    // White text gets a grey card so that it can be seen, with or without the "#". Opacity 50
    // becomes alpha 255 * 50 / 100 = 127, rounded down. "12345" has five digits, is no colour and
    // falls back to black.
    const Row rows[] = {
        {"ffffff", 100, "background:#b3b3b3;", "color:rgba(255,255,255,255)"},
        {"#ffffff", 100, "background:#b3b3b3;", "color:rgba(255,255,255,255)"},
        {"ff0000", 50, "background:#ffffff;", "color:rgba(255,0,0,127)"},
        {"12345", 100, "background:#ffffff;", "color:rgba(0,0,0,255)"},
    };
    std::string list = "[";
    for (int i = 0; i < 4; ++i) list += (i ? "," : "") + TextScheme(i + 1, rows[i].color, rows[i].transparency);
    ScriptMarkList(list + "]");
    auto dialog = LoadedDialog();
    ASSERT_EQ(dialog->GetMarkCount(), 4);
    // The cards are filled from the list by this call, so it has to come before the widgets are
    // read.
    dialog->RefreshMarkList();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].color);
        EXPECT_EQ(Child(dialog.get(), QStringLiteral("markWidget%1").arg(i + 1))->styleSheet(),
                  QString::fromLatin1(rows[i].card));
        auto* preview = Child<QLabel>(dialog.get(), QStringLiteral("markTextLabel") + Suffix(i));
        EXPECT_EQ(preview->styleSheet(), QString::fromLatin1(rows[i].text));
        EXPECT_EQ(preview->geometry(), QRect(0, 0, 88, 88));
        EXPECT_EQ(preview->text(), QString::fromUtf8("水印"));
        // The card is a small preview: the scheme's font size is 20, the label draws it at 10
        // pixels.
        EXPECT_EQ(preview->font().pixelSize(), 10);
    }
    EXPECT_EQ(SetDialog::ParseMarkColor("#00ff7f"), QColor(0, 255, 127));
    // Six characters are not enough: "zz" is not hexadecimal, so the whole value becomes black.
    EXPECT_EQ(SetDialog::ParseMarkColor("zz0000"), QColor(0, 0, 0));
}

TEST_F(SetDialogMarks, FiveSchemesShowFourAndATextOutsideTheFontListStillDraws) {
    std::string list = "[";
    for (int i = 1; i <= 5; ++i) list += (i > 1 ? "," : "") + TextScheme(i, "000000");
    // fontType 9 indexes past the four families.
    list += R"(,{"id":6,"markType":1,"transparency":100,"text":"x","color":"000000","fontType":9,"fontSize":9})";
    ScriptMarkList(list + "]");
    auto dialog = LoadedDialog();
    // The list keeps all six schemes; the limit of four applies to the cards alone.
    ASSERT_EQ(dialog->GetMarkCount(), 6);
    dialog->RefreshMarkList();
    QWidget* page = Child(dialog.get(), QStringLiteral("tabWaterMark"));
    // The dialog is not shown in this test, so isVisible would be false for every card.
    // isVisibleTo asks whether the card would show if its page did.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Child(dialog.get(), QStringLiteral("markWidget%1").arg(i + 1))->isVisibleTo(page));
    // With every slot taken there is no room to add another, so the add area goes and its buttons
    // are disabled as well.
    EXPECT_FALSE(Child(dialog.get(), QStringLiteral("addMarkWidget"))->isVisibleTo(page));
    EXPECT_FALSE(Child(dialog.get(), QStringLiteral("addMarkLabel"))->isVisibleTo(page));
    EXPECT_FALSE(Child<QPushButton>(dialog.get(), QStringLiteral("addTextButton"))->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog.get(), QStringLiteral("addImageButton"))->isEnabled());
    // The number is kept as the platform sent it and is not replaced by a valid one.
    EXPECT_EQ(dialog->GetMarkFontType("6"), 9);

    // Two schemes: two cards, the add area back.
    settingstest::ResetPeers();
    ScriptMarkList("[" + TextScheme(1, "000000") + "," + TextScheme(2, "000000") + "]");
    auto two = LoadedDialog();
    two->RefreshMarkList();
    page = Child(two.get(), QStringLiteral("tabWaterMark"));
    EXPECT_TRUE(Child(two.get(), QStringLiteral("markWidget2"))->isVisibleTo(page));
    EXPECT_FALSE(Child(two.get(), QStringLiteral("markWidget3"))->isVisibleTo(page));
    EXPECT_FALSE(Child(two.get(), QStringLiteral("markButton_3"))->isVisibleTo(page));
    EXPECT_TRUE(Child(two.get(), QStringLiteral("addMarkWidget"))->isVisibleTo(page));
    EXPECT_TRUE(Child<QPushButton>(two.get(), QStringLiteral("addTextButton"))->isEnabled());
    // An unknown id gives an empty text and the type false. False is also the type of a picture
    // scheme, so the type alone does not tell that an id is missing.
    EXPECT_EQ(two->GetMarkText("7"), std::string());
    EXPECT_FALSE(two->GetMarkType("7"));
}

TEST_F(SetDialogMarks, AThirdTickIsRefusedAndTheTicksBecomePlacements) {
    RECAreaWidget area(nullptr);
    area.resize(1000, 500);
    ScriptMarkList("[" + TextScheme(11, "000000") + "," + TextScheme(12, "000000") + "," +
                   TextScheme(13, "000000") + "]");
    auto dialog = LoadedDialog(&area);
    dialog->RefreshMarkList();
    // The clicks go to the real button of the slot, so its connection to the tick is tested along
    // with the limit.
    auto click = [&](int slot) { Child<QPushButton>(dialog.get(), QStringLiteral("markSelButton") + Suffix(slot))->click(); };
    click(0);
    click(1);
    // Two ticks are already set, so this one must change neither the list nor the card's mark.
    click(2);
    EXPECT_EQ(dialog->GetSelectedMarkCount(), 2);
    EXPECT_FALSE(dialog->GetMarkAt(2).isSelected);
    EXPECT_TRUE(Child(dialog.get(), QStringLiteral("markSelLabel_3"))->styleSheet().contains(QStringLiteral("unsel")));
    // Removing the first tick makes room, and the same third card is now accepted. Schemes 12 and
    // 13 are ticked from here on.
    click(0);
    click(2);
    EXPECT_EQ(dialog->GetSelectedMarkCount(), 2);
    EXPECT_TRUE(dialog->GetMarkAt(2).isSelected);
    // There is no scheme at index 7; the call must leave the count alone.
    dialog->ToggleMarkSelection(7);
    EXPECT_EQ(dialog->GetSelectedMarkCount(), 2);

    // A kept placement stays where it was; a new one starts top left, fitted.
    // Scheme id, place, distances to the edges, size.
    UsrSettingInfo kept{"12", "bottomRight", 30, 40, 120, 50};
    kept.needFit = true;
    // The record area now knows scheme 12 only, while 12 and 13 are ticked. The signal below has
    // to merge both: take over the old placement and make a new one for 13.
    area.SetSelectedMarks({kept});
    emit dialog->selectedMarksChanged();
    // The frame laid both out: what stands now is what the overlays reported.
    const std::vector<UsrSettingInfo> placed = area.GetSelectedMarks();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].id, "12");
    EXPECT_EQ(placed[0].markPos, "bottomRight");
    EXPECT_FALSE(placed[0].needFit);
    EXPECT_EQ(placed[1].id, "13");
    EXPECT_FALSE(placed[1].needFit);
    // A text's size is known only once its overlay has laid it out, so the placement must carry
    // the overlay's width.
    EXPECT_EQ(placed[1].markWidth, area.textMark(1)->width());

    // This removal goes by scheme id, not by slot; "12" is in the second slot, so the mark of the
    // second card has to change.
    dialog->UnselectMark("12");
    EXPECT_EQ(dialog->GetSelectedMarkCount(), 1);
    EXPECT_TRUE(Child(dialog.get(), QStringLiteral("markSelLabel_2"))->styleSheet().contains(QStringLiteral("unsel")));
}

// The schemes and the user's stored placements come in two separate replies. The same test runs in
// both orders and the resulting layouts are compared at the end.
TEST_F(SetDialogMarks, StoredTicksHoldInEitherOrderOfTheTwoReplies) {
    std::vector<WaterMarkInfo> list(3);
    for (int i = 0; i < 3; ++i) {
        list[i].id = std::to_string(21 + i);
        list[i].markType = true;
        list[i].transparency = 100;
        list[i].text = "mark";
        list[i].color = "000000";
        list[i].fontSize = 20;
    }
    // Scheme id, place, distances to the edges, size.
    const UsrSettingInfo first{"21", "bottomRight", 30, 40, 90, 30};
    const UsrSettingInfo third{"23", "topLeft", 5, 6, 70, 25};

    std::vector<std::vector<UsrSettingInfo>> layouts;
    for (const bool settingsFirst : {false, true}) {
        SCOPED_TRACE(settingsFirst ? "user settings first" : "scheme list first");
        RECAreaWidget area(nullptr);
        area.resize(1000, 500);
        // The HTTP worker is held, so the dialog's own requests wait; the two
        // replies come from another thread, in the order of the case.
        std::promise<void> release;
        std::shared_future<void> held = release.get_future().share();
        // This has to come before the dialog is made: its own requests then queue up behind the
        // waiting task and cannot mix with the two replies given by hand.
        ASSERT_TRUE(PostToCurlThread([held] { held.wait(); }));
        auto dialog = std::make_unique<SetDialog>(nullptr, nullptr, &area);
        SetDialog* d = dialog.get();
        // The thread is joined at once, so the captured references stay valid. The join only shows
        // that the call returned; the effect on the dialog is waited for separately.
        const auto listReply = [&] { std::thread([&] { d->onGetWaterMarks("10000", "ok", list); }).join(); };
        const auto settingsReply = [&] {
            std::thread([&] {
                d->onGetUsrSettings("10000", "ok", 1, 0, 1, 2, 60, "Ctrl+B", "Ctrl+E", "Ctrl+N", {first, third});
            }).join();
        };
        if (settingsFirst) {
            settingsReply();
            // Applied: the hot keys and the highlight are in; the ticks wait
            // for the schemes.
            ASSERT_TRUE(testsupport::WaitFor([&] { return d->GetLightTrans() == 60; }, 15000));
            EXPECT_EQ(d->GetMarkCount(), 0);
            listReply();
        } else {
            listReply();
            // Waiting until the list is in fixes the order; without it both replies could be
            // applied close together and this case would prove little.
            ASSERT_TRUE(testsupport::WaitFor([&] { return d->GetMarkCount() == 3; }, 15000));
            settingsReply();
        }
        ASSERT_TRUE(testsupport::WaitFor([&] { return d->IsServerDataLoaded(); }, 15000));
        ASSERT_EQ(d->GetMarkCount(), 3);
        EXPECT_TRUE(d->GetMarkAt(0).isSelected);
        // The stored placement brings its size of 90 x 30 into the scheme, along with the tick.
        EXPECT_EQ(d->GetMarkAt(0).imageWidth, 90);
        EXPECT_EQ(d->GetMarkAt(0).imageHeight, 30);
        // Scheme 22 is in the list but not among the stored placements, so it stays without a
        // tick.
        EXPECT_FALSE(d->GetMarkAt(1).isSelected);
        EXPECT_TRUE(d->GetMarkAt(2).isSelected);
        EXPECT_EQ(d->GetMarkAt(2).imageWidth, 70);
        // The record area keeps the stored places, unfitted.
        const std::vector<UsrSettingInfo> placed = area.GetSelectedMarks();
        ASSERT_EQ(placed.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const UsrSettingInfo& stored = i == 0 ? first : third;
            EXPECT_EQ(placed[i].id, stored.id) << i;
            EXPECT_EQ(placed[i].markPos, stored.markPos) << i;
            // A stored place was chosen before and must not be fitted again, which could move or
            // resize it.
            EXPECT_FALSE(placed[i].needFit) << i;
        }
        // Laid out the same way whichever reply came first.
        layouts.push_back(placed);

        // The dialog's own requests are answered after it is gone.
        dialog.reset();
        release.set_value();
        settingstest::DrainRequests();
    }
    ASSERT_EQ(layouts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The distances and sizes are compared between the rounds and not with the stored numbers,
        // since the overlays may report their own measured size.
        EXPECT_EQ(layouts[1][i].markDisW, layouts[0][i].markDisW) << i;
        EXPECT_EQ(layouts[1][i].markDisH, layouts[0][i].markDisH) << i;
        EXPECT_EQ(layouts[1][i].markWidth, layouts[0][i].markWidth) << i;
        EXPECT_EQ(layouts[1][i].markHeight, layouts[0][i].markHeight) << i;
    }
}

TEST_F(SetDialogMarks, PicturesArePlacedInTheirCards) {
    auto dialog = LoadedDialog();
    struct Row {
        int w, h;
        QRect placed;
    };
    // The card is 88 x 88. 200 x 100 shrinks to 88 x 44, and 50 x 100 to 44 x 88. 40 x 30 already
    // fits and is not enlarged, only centred: (88 - 40) / 2 = 24 and (88 - 30) / 2 = 29.
    const Row rows[] = {
        {200, 100, {0, 22, 88, 44}}, {50, 100, {22, 0, 44, 88}}, {40, 30, {24, 29, 40, 30}},
        {88, 88, {0, 0, 88, 88}},    {88, 50, {0, 19, 88, 50}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        dialog->FitMarkPreview(r.w, r.h, 0);
        EXPECT_EQ(Child(dialog.get(), QStringLiteral("markTextLabel"))->geometry(), r.placed);
    }
    struct Limit {
        QSize picture, area, limited;
    };
    // In an area of 1000 x 500, 900 x 300 shrinks by 2/3 to a width of 600 and 200 x 400 by 3/4 to
    // a height of 300. In the small area the height of 100 is the limit for the square. The last
    // picture is within bounds and stays as it is.
    const Limit limits[] = {
        {{900, 300}, {1000, 500}, {600, 200}},
        {{200, 400}, {1000, 500}, {150, 300}},
        {{150, 150}, {120, 100}, {100, 100}},
        {{300, 200}, {1000, 500}, {300, 200}},
    };
    for (const Limit& l : limits) {
        EXPECT_EQ(SetDialog::LimitMarkSize(l.picture.width(), l.picture.height(), l.area), l.limited);
    }
}

TEST_F(SetDialogMarks, PictureNamesTravelAsBase64AndComeBackInsideTheFolder) {
    const std::string wm = settingstest::kWaterMarkPath;
    const std::string chinese = QStringToAnsi(QString::fromUtf8("我的 水印"));
    std::string encoded;
    Base64Encode(chinese, &encoded);
    // The folder of the picked file does not enter the key, only the encoded base name and the
    // ending.
    const std::string key = SetDialog::MakeMarkObjectKey("/tmp/pics/" + chinese + ".png", wm);
    EXPECT_EQ(key, wm + encoded + ".png");
    std::string local;
    ASSERT_TRUE(SetDialog::MakeMarkLocalPath(key, wm, m_folder, &local));
    EXPECT_EQ(AnsiToQString(local), m_folder + QString::fromUtf8("/我的 水印.png"));

    // "???" encodes to "Pz8/": the base runs past the "/".
    const std::string slashed = SetDialog::MakeMarkObjectKey("/x/???.jpg", wm);
    // The last slash belongs to the encoded name, so the way back has to remove the known path
    // from the front. Cutting at the last slash would leave only ".jpg".
    EXPECT_EQ(slashed, wm + "Pz8/.jpg");
    ASSERT_TRUE(SetDialog::MakeMarkLocalPath(slashed, wm, m_folder, &local));
    EXPECT_EQ(AnsiToQString(local), m_folder + QStringLiteral("/???.jpg"));

    struct Refused {
        const char* why;
        std::string url;
    };
    // Every one of these must be turned down because the name comes from outside and is used to
    // write a file: a result may only be a plain name directly in the image folder.
    const Refused refused[] = {
        {"parent folder", wm + "Li4veA==.png"},               // "../x"
        {"outside the path", "elsewhere/Li4veA==.png"},       // "../x", last element
        {"absolute", wm + "L2V0Yy9wYXNzd2Q=.png"},            // "/etc/passwd"
        {"NUL", wm + "YQBi.png"},                             // "a\0b"
        {"dot dot", wm + "Li4=."},                            // ".."
        {"empty", wm + ""},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        // The preset value shows that a refusal leaves the output argument as it was, so a caller
        // sees no half-made path.
        local = "unchanged";
        EXPECT_FALSE(SetDialog::MakeMarkLocalPath(r.url, wm, m_folder, &local));
        EXPECT_EQ(local, "unchanged");
    }
}

TEST_F(SetDialogMarks, AQuarterTurnedPictureIsShownTurned) {
    const QString path = m_folder + QStringLiteral("/turned.jpg");
    {
        // The file is closed at the end of this block, so its bytes are on disk before the dialog
        // reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QuarterTurnedJpeg(60, 20));
    }
    const QString plain = m_folder + QStringLiteral("/plain.png");
    // The second picture has the same 60 x 20 pixels but no orientation tag. It shows that the
    // turn comes from the tag and not from the shape.
    ASSERT_TRUE(settingstest::WritePicture(plain, 60, 20));
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    settingstest::ScriptEdit("10000", "21");
    EXPECT_TRUE(settingstest::RunEdit(
        [&](SetDialog::MarkEditFinished f) { dialog->addImageMark(100, QStringToAnsi(path), f); }));
    settingstest::ScriptEdit("10000", "22");
    EXPECT_TRUE(settingstest::RunEdit(
        [&](SetDialog::MarkEditFinished f) { dialog->addImageMark(100, QStringToAnsi(plain), f); }));
    ASSERT_EQ(dialog->GetMarkCount(), 2);
    dialog->RefreshMarkList();
    // The pixels are 60 x 20, but the tag turns them by 90 degrees, so the list has to hold 20 x
    // 60. Later fitting works with these numbers.
    EXPECT_EQ(dialog->GetMarkAt(0).imageWidth, 20);
    EXPECT_EQ(dialog->GetMarkAt(0).imageHeight, 60);
    // The turned 20 x 60 fits the card without scaling: (88 - 20) / 2 = 34 and (88 - 60) / 2 = 14.
    EXPECT_EQ(Child(dialog.get(), QStringLiteral("markTextLabel"))->geometry(), QRect(34, 14, 20, 60));
    EXPECT_EQ(dialog->GetMarkAt(1).imageWidth, 60);
    EXPECT_EQ(dialog->GetMarkAt(1).imageHeight, 20);
    EXPECT_EQ(Child(dialog.get(), QStringLiteral("markTextLabel_2"))->geometry(), QRect(14, 34, 60, 20));
}

// ---- the main window and the frame as handed down ----

// Records what the dialog asks of the main window.
class LoggingHost : public ISettingsHost {
public:
    // The log belongs to the test and has to outlive this object. Host and frame can share one
    // log, which makes the order of calls across both visible.
    explicit LoggingHost(std::vector<std::string>* log) : m_log(log) {}
    bool SetRecordHotKey(const QString& key) override { return Put("record " + key.toStdString()); }
    bool SetWhiteBoardHotKey(const QString& key) override { return Put("board " + key.toStdString()); }
    bool SetCameraHotKey(const QString& key) override { return Put("camera " + key.toStdString()); }
    void SetDefaultVideoPath(const QString&) override { Put("folder"); }
    void WriteUserInfo(const QString& key, const QString&) override { Put("write " + key.toStdString()); }
    void SetSuperQuality() override { Put("quality 0"); }
    void SetHighQuality() override { Put("quality 1"); }
    void SetStandardQuality() override { Put("quality 2"); }
    // The floating bar counts as hidden at the start, so unticking its box is a real change that
    // saving has to pass on.
    bool IsHideMiniWidget() const override { return true; }
    void SetHideMiniWidget(bool hide) override { Put(hide ? "hide mini" : "show mini"); }
    QByteArray GetStreamingAddress() const override { return QByteArrayLiteral("rtmp://host/live"); }
    void SetStreamingAddress(const QByteArray& address) override { Put("address " + address.toStdString()); }
    void ShowMaskWidget() override { Put("show mask"); }
    void HideMaskWidget() override { Put("hide mask"); }
    void ShowTextMarkAddDialog() override { Put("add text"); }
    void ShowImageMarkAddDialog() override { Put("add image"); }
    void ShowTextMarkSetDialog(int index, const WaterMarkInfo& mark) override {
        Put("edit text " + std::to_string(index) + " " + mark.id);
    }
    void ShowImageMarkSetDialog(int index, const WaterMarkInfo& mark) override {
        Put("edit image " + std::to_string(index) + " " + mark.id);
    }
    void OpenHotkeySettings() override { Put("hot-key page"); }

private:
    // It is true for every entry, so the three hot-key calls can return it as a successful
    // registration.
    bool Put(const std::string& entry) const {
        m_log->push_back(entry);
        return true;
    }
    std::vector<std::string>* m_log;
};

// A frame that keeps placements and records the rest.
class LoggingBoard : public QWidget, public IMarkBoard {
public:
    // The frame is a widget without a parent, so the test alone decides when it is destroyed, even
    // before the dialog.
    explicit LoggingBoard(std::vector<std::string>* log) : m_log(log) {}
    QWidget* MarkBoardWidget() override { return this; }
    QRect RecordedRect() const override { return QRect(0, 0, 800, 600); }
    void SetSelectedMarks(const std::vector<UsrSettingInfo>& marks) override {
        m_marks = marks;
        m_log->push_back("placements " + std::to_string(marks.size()));
    }
    std::vector<UsrSettingInfo> GetSelectedMarks() const override { return m_marks; }
    void RestoreSelectedMarks() override { m_log->push_back("restore"); }
    void ShowSelectedMarks() override { m_log->push_back("show"); }
    void FindSelectedMark(const std::string& id, UsrSettingInfo* record, bool* found) const override {
        *found = false;
        // The result flag was cleared first, so an id that is not found reports false and leaves
        // the record untouched.
        for (const UsrSettingInfo& mark : m_marks) {
            if (mark.id == id) {
                *record = mark;
                *found = true;
            }
        }
    }
    // The fixed false means that the dialog cannot learn of a shown scheme this way; the tick
    // taken back on closing has to come from the placements themselves.
    bool IsMarkSelected(const std::string&) const override { return false; }
    void SetMarkSize(const std::string&, int, int) override {}
    void RemoveSelectedMark(const std::string&) override {}
    void SetMarkNeedFit(int, bool) override {}
    void UpdateMarkGeometry(int, const std::string&, int, int, int, int) override {}
    void DeleteMarkAt(int) override {}
    void updateMarkSettingInfo() override { m_log->push_back("send placements"); }
    bool IsNeedTip() const override { return true; }
    void SetNeedTip(bool) override {}
    void EnableNeedTip(bool) override {}

    std::vector<UsrSettingInfo> m_marks;

private:
    std::vector<std::string>* m_log;
};

TEST_F(SetDialogMarks, TheDialogWorksThroughTheHostAndFrameItWasGiven) {
    ScriptMarkList("[" + TextScheme(11, "000000") + "]");
    std::vector<std::string> log;
    LoggingHost host(&log);
    auto board = std::make_unique<LoggingBoard>(&log);
    // The dialog is built directly because the helper used elsewhere is not given a host. It is
    // declared last and so destroyed before the frame and the host it points to.
    auto dialog = std::make_unique<SetDialog>(nullptr, &host, board.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return dialog->IsServerDataLoaded(); }, 30000));
    UsrSettingInfo shown;
    shown.id = "11";
    // The placement is written into the member and not through SetSelectedMarks, which would add a
    // log entry.
    board->m_marks = {shown};
    dialog->InitSettingValues(QStringLiteral("/tmp"), 1, true);
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), QStringLiteral("rtmpUrlLineEdit"))->text(),
              QStringLiteral("rtmp://host/live"));

    log.clear();
    dialog->on_addTextMark();
    dialog->on_addImageMark();
    dialog->EditMark(0);
    // The list has a single scheme, so index 3 must open nothing; the log below ends with the edit
    // of index 0.
    dialog->EditMark(3);
    EXPECT_EQ(log, (std::vector<std::string>{"add text", "add image", "edit text 0 11"}));

    // Closing takes the ticks back from the frame's placements.
    log.clear();
    dialog->on_closeSettings();
    EXPECT_EQ(log, (std::vector<std::string>{"restore", "hide mask"}));
    // The scheme was not ticked by hand. Closing restores the ticks from the frame, which holds a
    // placement for "11".
    EXPECT_TRUE(dialog->GetMarkAt(0).isSelected);

    // Saving lays the ticks out, registers the three hot keys in order and
    // sends the placements; the floating bar setting (shown hidden) and the
    // address go on.
    log.clear();
    Child<QCheckBox>(dialog.get(), QStringLiteral("checkBoxHideMini"))->setChecked(false);
    dialog->on_saveSettings();
    // The placements are stored before they are shown and sent only after the hot keys. No folder
    // or quality entry appears, since both stand as InitSettingValues set them.
    EXPECT_EQ(log, (std::vector<std::string>{"placements 1", "show", "record Ctrl+B", "board Ctrl+E", "camera Ctrl+N",
                                             "send placements", "hide mask", "show mini",
                                             "address rtmp://host/live"}));
    log.clear();
    emit dialog->selectedMarkEdit();
    EXPECT_EQ(log, (std::vector<std::string>{"show"}));

    // A frame destroyed before the dialog is no longer asked.
    board.reset();
    // The dialog does not own the frame and has to notice its end by itself; a plain pointer would
    // still lead to the destroyed widget.
    EXPECT_EQ(dialog->GetMarkBoard(), nullptr);
    log.clear();
    emit dialog->selectedMarkEdit();
    dialog->on_closeSettings();
    // The host is still asked, but "show" and "restore" are gone because there is no frame left to
    // call.
    EXPECT_EQ(log, (std::vector<std::string>{"hide mask"}));
}

TEST_F(SetDialogMarks, TheHotkeyTipOpensTheHotkeyPageThroughItsHost) {
    std::vector<std::string> log;
    LoggingHost host(&log);
    HotkeyResetDialog withHost(nullptr, &host);
    withHost.show();
    withHost.on_ensure();
    EXPECT_EQ(log, (std::vector<std::string>{"hot-key page"}));
    // With a host the tip hands the request on and stays open; closing it is not part of on_ensure
    // in this case.
    EXPECT_TRUE(withHost.isVisible());

    // Without a main window the tip only closes.
    HotkeyResetDialog alone(nullptr);
    alone.show();
    alone.on_ensure();
    EXPECT_FALSE(alone.isVisible());
    // The single entry is the one from the first tip, so the tip without a host asked nobody.
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
