// Scheme edits against the local platform and object store, called as the
// watermark dialogs call them and waited for on their report: what goes up,
// what the list becomes, what the record area and the user are told, that
// the GUI thread runs on meanwhile, and pictures coming back into the image
// folder.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <string>

#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/settings/SetDialog.h"
#include "app/widgets/LmTipDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using settingstest::ExpectEditNotice;
using settingstest::LoadedDialog;
using settingstest::RequestsOf;
using settingstest::RunEdit;
using settingstest::ScriptEdit;
using settingstest::ScriptMarkList;
using settingstest::TheWorld;

// The "markInfo" object of an edit request.
rapidjson::Document MarkInfo(const nettest::Recorded& request) {
    rapidjson::Document doc;
    doc.Parse(request.Field("markInfo").c_str());
    return doc;
}

std::string Member(const rapidjson::Document& doc, const char* name) {
    return doc.IsObject() && doc.HasMember(name) && doc[name].IsString() ? doc[name].GetString() : "<none>";
}

// A file that cannot be opened reads as empty, so the comparison with a real picture fails on its
// own line instead of stopping the test.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two folders are kept apart: m_pictures holds what the user would pick, m_folder is where the
// dialog puts pictures it fetches. A file found in m_folder after a load was therefore fetched,
// not left there by the test's own drawing.
class SetDialogEdits : public ::testing::Test {
protected:
    void SetUp() override {
        settingstest::ResetPeers();
        m_folder = settingstest::FreshImageFolder();
        m_pictures = testsupport::TestTmpDir() + QStringLiteral("/pictures");
        // The folder has a fixed name under the test directory, so pictures of an earlier test are
        // removed before it is made again.
        QDir(m_pictures).removeRecursively();
        QDir().mkpath(m_pictures);
    }

    // A picture file of w x h in the pictures folder; its path in the local
    // code page.
    std::string Picture(const QString& name, int w, int h, const char* colour = "#3080ff") {
        // The check is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value. The path comes back even when writing failed.
        const QString path = m_pictures + QLatin1Char('/') + name;
        EXPECT_TRUE(settingstest::WritePicture(path, w, h, colour));
        return QStringToAnsi(path);
    }

    QString m_folder;
    QString m_pictures;
};

// One scheme is taken through its whole life, and RequestsOf keeps counting over all of it: one
// add, one refused add, one refused change and two accepted changes make the five requests checked
// further down.
TEST_F(SetDialogEdits, TextSchemesAreAddedChangedAndDeleted) {
    RECAreaWidget area(nullptr);
    area.resize(1000, 500);
    // The list reply is scripted before the dialog exists, because loading the dialog asks for the
    // list.
    ScriptMarkList("[]");
    auto dialog = LoadedDialog(&area);
    QSignalSpy edited(dialog.get(), &SetDialog::selectedMarkEdit);

    // The first value is the platform's answer code, "10000" for accepted; the second is the id
    // given to the new scheme, under which the list then has to know it.
    ScriptEdit("10000", "77");
    const std::string text = QStringToAnsi(QString::fromUtf8("第一课"));
    // RunEdit hands in the report callback, waits for it and returns what it reported. That wait
    // is why the lambda may capture the local text and dialog by reference.
    ASSERT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addTextMark(80, text, "ff0000", 1, 24, true, f); }));
    ASSERT_EQ(dialog->GetMarkCount(), 1);
    EXPECT_EQ(dialog->GetMarkAt(0).id, "77");
    auto sent = RequestsOf("editWaterMark");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field("operateType"), "0");
    EXPECT_EQ(sent[0].Field("userId"), settingstest::kUserId);
    rapidjson::Document info = MarkInfo(sent[0]);
    // A new scheme has no id until the platform answers, so the request carries an empty one and
    // "77" appears only in the list.
    EXPECT_EQ(Member(info, "id"), "");
    EXPECT_EQ(Member(info, "markType"), "1");
    EXPECT_EQ(Member(info, "transparency"), "80");
    // The text was handed over in the local code page and has to arrive as UTF-8, the encoding of
    // this source file.
    EXPECT_EQ(Member(info, "text"), "第一课");
    EXPECT_EQ(Member(info, "isBold"), "1");

    // Refused: nothing changes, and the user is told.
    ScriptEdit("80001", "");
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addTextMark(80, "x", "000000", 0, 14, false, f); }));
    EXPECT_EQ(dialog->GetMarkCount(), 1);
    ExpectEditNotice(dialog.get(), "水印方案保存失败", "平台未接受，请稍后重试");
    ScriptEdit("80001", "");
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) {
        dialog->updateTextMark(0, 10, "refused", "000000", 0, 14, false, f);
    }));
    // The change is addressed by list index 0 but read back by id "77". Had the refused edit been
    // applied, the text would be "refused" and the opacity 10 instead of 80.
    EXPECT_EQ(AnsiToQString(dialog->GetMarkText("77")), QString::fromUtf8("第一课"));
    EXPECT_EQ(dialog->GetMarkTransparency("77"), 80);
    ExpectEditNotice(dialog.get(), "水印方案保存失败", "平台未接受，请稍后重试");

    // Changed while not shown: only the list; while shown: the record area hears of it.
    ScriptEdit("10000", "");
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->updateTextMark(0, 40, "y", "00ff00", 0, 14, false, f); }));
    EXPECT_EQ(dialog->GetMarkText("77"), "y");
    // The record area holds no placement for "77" yet, so the accepted change must not raise the
    // signal.
    EXPECT_EQ(edited.count(), 0);
    UsrSettingInfo shown;
    shown.id = "77";
    // A placement with nothing but its id is enough here: whether a scheme counts as shown is
    // decided by the id.
    area.SetSelectedMarks({shown});
    ScriptEdit("10000", "");
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->updateTextMark(0, 40, "z", "00ff00", 0, 14, false, f); }));
    EXPECT_EQ(edited.count(), 1);
    sent = RequestsOf("editWaterMark");
    ASSERT_EQ(sent.size(), 5u);
    // Index 4 is the latest of the five requests. "2" marks a change, beside "0" for the add above
    // and "1" for the delete at the end; a change must name the id it is for.
    EXPECT_EQ(sent[4].Field("operateType"), "2");
    EXPECT_EQ(Member(MarkInfo(sent[4]), "id"), "77");

    // Out of range: false, nothing sent, reported as not done without a notice.
    bool sentOut = true;
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { sentOut = dialog->deleteWaterMark(1, f); }));
    EXPECT_FALSE(sentOut);
    // With one scheme in the list only index 0 is valid, so 1 and -1 test the nearest values on
    // both sides.
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { sentOut = dialog->deleteWaterMark(-1, f); }));
    EXPECT_FALSE(sentOut);
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->updateTextMark(1, 1, "n", "000000", 0, 14, false, f); }));
    EXPECT_EQ(RequestsOf("editWaterMark").size(), 5u);
    // The refusals above did raise this tip and it is down again by now, so a visible one could
    // only come from the three calls out of range.
    EXPECT_FALSE(dialog->GetMarkEditTip()->isVisible());
    // A refused delete keeps the scheme and its placement.
    ScriptEdit("80001", "");
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->deleteWaterMark(0, f); }));
    EXPECT_EQ(dialog->GetMarkCount(), 1);
    // The placement may go only once the platform has accepted the delete; dropping it earlier
    // would leave a listed scheme that vanished from the recording frame.
    EXPECT_TRUE(area.IsMarkSelected("77"));
    ExpectEditNotice(dialog.get(), "水印方案删除失败", "平台未接受，请稍后重试");
    // A delete answered without an id still removes the placement.
    ScriptEdit("10000", "");
    // The inner check covers the immediate return, the outer one the later report. The reply names
    // no id, so the dialog has to remember which scheme the request was about.
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { EXPECT_TRUE(dialog->deleteWaterMark(0, f)); }));
    EXPECT_EQ(dialog->GetMarkCount(), 0);
    EXPECT_FALSE(area.IsMarkSelected("77"));
    // One signal came from the change made while the scheme was shown, the second from this
    // delete. The refused delete added none.
    EXPECT_EQ(edited.count(), 2);
    EXPECT_EQ(RequestsOf("editWaterMark").back().Field("operateType"), "1");
}

TEST_F(SetDialogEdits, AnUnansweredEditEndsAtItsBound) {
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    // The limit of 300 ms lies far below the 3000 ms for which the reply is held, so the edit ends
    // by its bound and not by an answer.
    dialog->SetEditWaitLimitMs(300);
    settingstest::ScriptHeldEdit("5", 3000);
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addTextMark(100, "late", "000000", 0, 14, false, f); }));
    EXPECT_EQ(dialog->GetMarkCount(), 0);
    // The edit must no longer be pending once it was reported; otherwise the late reply would
    // still find it and add the scheme with id "5".
    EXPECT_EQ(dialog->GetPendingMarkEdits(), 0);
    ExpectEditNotice(dialog.get(), "水印方案保存失败", "平台未响应，请检查网络");
    // The late reply finds nothing to change and reports nothing again.
    ASSERT_TRUE(testsupport::WaitFor([] { return RequestsOf("editWaterMark").size() == 1; }, 10000));
    // The watch starts when the server has the request and lasts 3500 ms, so the reply held for
    // 3000 ms falls inside it.
    EXPECT_TRUE(testsupport::QuietFor(3500, [&] { return dialog->GetMarkCount() != 0; }));
    EXPECT_FALSE(dialog->GetMarkEditTip()->isVisible());
}

TEST_F(SetDialogEdits, AnEditGivenUpDuringItsUploadIsNotSentAfterIt) {
    // On this platform a picture is uploaded to the platform itself and not to the object store,
    // so a slow upload can be scripted there.
    settingstest::UsePlatform("brivo");
    const std::string path = Picture(QStringLiteral("slow.png"), 40, 40);
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    dialog->SetEditWaitLimitMs(500);
    nettest::Script slow;
    slow.path = "/upload/recordToolUpload.htm";
    slow.body = "{}";
    // The upload takes 2500 ms against an edit limit of 500 ms, so the edit is given up while its
    // first step is still under way.
    slow.delayMs = 2500;
    ASSERT_TRUE(TheWorld().platform.Add(slow));
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addImageMark(100, path, f); }));
    ExpectEditNotice(dialog.get(), "水印方案保存失败", "平台未响应，请检查网络");
    ASSERT_TRUE(testsupport::WaitFor([] { return settingstest::UploadsToPlatform().size() == 1; }, 10000));
    // The upload ends well after the bound; the scheme does not follow it.
    EXPECT_TRUE(testsupport::QuietFor(
        3500, [&] { return !RequestsOf("editWaterMark").empty() || dialog->GetMarkCount() != 0; }));
}

TEST_F(SetDialogEdits, TheGuiThreadRunsOnWhileThePlatformHoldsTheReply) {
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    settingstest::ScriptHeldEdit("8", 4000);
    int ticks = 0;
    // The timer is declared after the counter it writes to and is therefore destroyed first.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    bool reported = false;
    // The edit is called directly because RunEdit would return only after the report, and the time
    // before the report is what this test looks at.
    dialog->addTextMark(100, "held", "000000", 0, 14, false, [&reported](bool) { reported = true; });
    // The call came back at once; the request reaches the server, which
    // holds its answer, and meanwhile the timer ticks on the GUI thread.
    EXPECT_EQ(dialog->GetPendingMarkEdits(), 1);
    ASSERT_TRUE(testsupport::WaitFor([] { return RequestsOf("editWaterMark").size() == 1; }, 10000));
    // Counting starts anew here, so that ticks from before the server had the request do not pass
    // as proof.
    const int ticksAtRequest = ticks;
    // Ten ticks of 20 ms take about 200 ms, far less than the 4 s hold. An early report also ends
    // the wait, and the next check then names the cause.
    ASSERT_TRUE(testsupport::WaitFor([&] { return ticks >= ticksAtRequest + 10 || reported; }, 10000));
    EXPECT_FALSE(reported) << "the server held the reply for 4 s";
    ASSERT_TRUE(testsupport::WaitFor([&] { return reported; }, 30000));
    EXPECT_EQ(dialog->GetMarkCount(), 1);
    EXPECT_EQ(dialog->GetMarkAt(0).id, "8");
}

TEST_F(SetDialogEdits, ADialogGoneBeforeTheReplyIsNotCalled) {
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    settingstest::ScriptHeldEdit("9", 1500);
    bool reported = false;
    dialog->addTextMark(100, "gone", "000000", 0, 14, false, [&reported](bool) { reported = true; });
    // The request has to be at the server before the dialog goes, or there would be no reply under
    // way to test.
    ASSERT_TRUE(testsupport::WaitFor([] { return RequestsOf("editWaterMark").size() == 1; }, 10000));
    dialog.reset();
    // The reply comes within the transfer's bound and finds no dialog.
    EXPECT_TRUE(testsupport::QuietFor(3000, [&] { return reported; }));
}

TEST_F(SetDialogEdits, TheDefaultSchemeCarriesTheUsersName) {
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    ScriptEdit("10000", "5");
    dialog->AddDefaultTextMark();
    // AddDefaultTextMark takes no report callback, so its end is read from the dialog's own flag.
    ASSERT_TRUE(testsupport::WaitFor([&] { return dialog->IsDefaultMarkCreated(); }, 15000));
    ASSERT_EQ(dialog->GetMarkCount(), 1);
    const WaterMarkInfo mark = dialog->GetMarkAt(0);
    EXPECT_EQ(mark.id, "5");
    EXPECT_EQ(AnsiToQString(mark.text), QString::fromUtf8("版权所有@王老师"));
    EXPECT_EQ(mark.color, "000000");
    EXPECT_EQ(mark.fontSize, 14);
    EXPECT_EQ(mark.transparency, 100);
}

TEST_F(SetDialogEdits, PicturesGoUpUnderTheirBase64NameAndComeBack) {
    const std::string wm = settingstest::kWaterMarkPath;
    const std::string chinese = Picture(QString::fromUtf8("我的 水印.png"), 120, 60);
    const std::string slashed = Picture(QStringLiteral("???.png"), 30, 30, "#ff8000");
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    ScriptEdit("10000", "31");
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addImageMark(60, chinese, f); }));
    ScriptEdit("10000", "32");
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addImageMark(100, slashed, f); }));
    ASSERT_EQ(dialog->GetMarkCount(), 2);

    std::string encoded;
    // Only the base name is encoded, in the local code page; the ending ".png" stays readable
    // behind it.
    Base64Encode(QStringToAnsi(QString::fromUtf8("我的 水印")), &encoded);
    const std::string key = wm + encoded + ".png";
    const std::string slashKey = wm + "Pz8/.png";
    std::string stored;
    ASSERT_TRUE(TheWorld().store.StoredObject(settingstest::kBucket, key, &stored));
    // The stored object has to equal the file byte for byte, so the picture must go up as it is
    // and not be saved anew.
    EXPECT_EQ(QByteArray::fromStdString(stored), ReadAll(AnsiToQString(chinese)));
    ASSERT_TRUE(TheWorld().store.StoredObject(settingstest::kBucket, slashKey, &stored));
    const auto sent = RequestsOf("editWaterMark");
    ASSERT_EQ(sent.size(), 2u);
    const rapidjson::Document info = MarkInfo(sent[0]);
    EXPECT_EQ(Member(info, "markType"), "0");
    EXPECT_EQ(Member(info, "imageUrl"), key);
    EXPECT_EQ(Member(info, "transparency"), "60");
    EXPECT_EQ(dialog->GetMarkAt(0).id, "31");
    // Until a new session fetches it, the scheme keeps pointing at the file the user picked.
    EXPECT_EQ(dialog->GetMarkImagePath("31"), chinese);

    // A new session fetches the list; the pictures land under their own
    // names, and an address that decodes to "../x" writes nothing.
    settingstest::FreshImageFolder();
    ScriptMarkList(R"([{"id":31,"markType":0,"transparency":60,"imageUrl":")" + key +
                   R"("},{"id":32,"markType":0,"transparency":100,"imageUrl":")" + slashKey +
                   R"("},{"id":33,"markType":0,"transparency":100,"imageUrl":")" + wm + R"(Li4veA==.png"}])");
    auto next = LoadedDialog();
    // The third scheme stays in the list although its picture address is refused; it only gets no
    // local path.
    ASSERT_EQ(next->GetMarkCount(), 3);
    const QString back = m_folder + QString::fromUtf8("/我的 水印.png");
    EXPECT_EQ(AnsiToQString(next->GetMarkImagePath("31")), back);
    EXPECT_EQ(ReadAll(back), ReadAll(AnsiToQString(chinese)));
    EXPECT_EQ(AnsiToQString(next->GetMarkImagePath("32")), m_folder + QStringLiteral("/???.png"));
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/???.png")));
    EXPECT_EQ(next->GetMarkImagePath("33"), "");
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/../x")));
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/../x.png")));

    // The watermark page with a text and two picture cards, two of them ticked.
    ASSERT_TRUE(TheWorld().platform.Reset());
    ScriptMarkList(R"([{"id":41,"markType":1,"transparency":100,"text":"版权所有@王老师","color":"ffffff",)"
                   R"("fontType":2,"fontSize":20,"isBold":1},)"
                   R"({"id":31,"markType":0,"transparency":60,"imageUrl":")" + key +
                   R"("},{"id":32,"markType":0,"transparency":100,"imageUrl":")" + slashKey + R"("}])");
    auto shown = LoadedDialog();
    shown->InitSettingValues(QStringLiteral("/home/teacher/Videos/Lumora"), 1, false);
    shown->RefreshMarkList();
    shown->ToggleMarkSelection(0);
    shown->ToggleMarkSelection(1);
    shown->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return shown->isVisible(); }, 5000));
    testsupport::WaitShown(shown.get());
    EXPECT_FALSE(testsupport::SaveScreen(shown.get(), QStringLiteral("settings_watermark_cards")).isNull());
    shown->close();
    const QLabel* picture = shown->findChild<QLabel*>(QStringLiteral("markTextLabel_2"));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap(Qt::ReturnByValue).isNull());
    // The picture of 120 x 60 is scaled to the card's width of 88, which gives a height of 44; (88
    // - 44) / 2 = 22 centres it.
    EXPECT_EQ(picture->geometry(), QRect(0, 22, 88, 44));

    // A picture missing from the store leaves the card without one.
    settingstest::ResetPeers();
    // The name decodes to "none", which was not put into the store. The failed fetch must leave
    // neither a path nor an empty file.
    ScriptMarkList(R"([{"id":34,"markType":0,"transparency":100,"imageUrl":")" + wm + R"(bm9uZQ==.png"}])");
    auto missing = LoadedDialog();
    EXPECT_EQ(missing->GetMarkImagePath("34"), "");
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/none.png")));
}

TEST_F(SetDialogEdits, AChangedPictureIsFittedToTheRecordArea) {
    RECAreaWidget area(nullptr);
    area.resize(1000, 500);
    const std::string first = Picture(QStringLiteral("first.png"), 90, 30);
    const std::string second = Picture(QStringLiteral("second.png"), 900, 300);
    ScriptMarkList("[]");
    auto dialog = LoadedDialog(&area);
    QSignalSpy edited(dialog.get(), &SetDialog::selectedMarkEdit);
    ScriptEdit("10000", "51");
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addImageMark(100, first, f); }));
    ASSERT_EQ(dialog->GetMarkCount(), 1);
    UsrSettingInfo shown;
    shown.id = "51";
    shown.markWidth = 90;
    shown.markHeight = 30;
    area.SetSelectedMarks({shown});

    // updateImageMark takes no size, so the new picture's size is set beforehand. Index 3 is
    // outside the list and must be ignored.
    dialog->SetMarkImageSize(0, 900, 300);
    dialog->SetMarkImageSize(3, 1, 1);
    ScriptEdit("10000", "");
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->updateImageMark(0, 70, second, f); }));
    EXPECT_EQ(edited.count(), 1);
    const WaterMarkInfo mark = dialog->GetMarkAt(0);
    EXPECT_EQ(mark.imagePath, second);
    EXPECT_EQ(mark.transparency, 70);
    // The picture of 900 x 300 is limited to 600 x 200, keeping its 3:1 shape. The list entry and
    // the placement have to end with the same size.
    EXPECT_EQ(mark.imageWidth, 600);
    EXPECT_EQ(mark.imageHeight, 200);
    const std::vector<UsrSettingInfo> placed = area.GetSelectedMarks();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].markWidth, 600);
    EXPECT_EQ(placed[0].markHeight, 200);
    const auto sent = RequestsOf("editWaterMark");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].Field("operateType"), "2");
    EXPECT_EQ(Member(MarkInfo(sent[1]), "id"), "51");

    // A failed upload sends nothing and changes nothing; the user is told.
    const std::string missing = QStringToAnsi(m_pictures + QStringLiteral("/missing.png"));
    // The file was not written, so the upload fails before any scheme request. The count stays at
    // 2 and the opacity at 70, not 10.
    EXPECT_FALSE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->updateImageMark(0, 10, missing, f); }));
    EXPECT_EQ(RequestsOf("editWaterMark").size(), 2u);
    EXPECT_EQ(dialog->GetMarkAt(0).transparency, 70);
    ExpectEditNotice(dialog.get(), "水印方案保存失败", "图片上传失败，请检查网络");
}

TEST_F(SetDialogEdits, TheSecondPlatformTakesPicturesByItsUploadAddress) {
    settingstest::UsePlatform("brivo");
    const std::string path = Picture(QString::fromUtf8("校徽.png"), 40, 40);
    ScriptMarkList("[]");
    auto dialog = LoadedDialog();
    ScriptEdit("10000", "61");
    EXPECT_TRUE(RunEdit([&](SetDialog::MarkEditFinished f) { dialog->addImageMark(100, path, f); }));
    ASSERT_EQ(dialog->GetMarkCount(), 1);
    const std::string key = SetDialog::MakeMarkObjectKey(path, settingstest::kWaterMarkPath);
    std::string encodedKey;
    Base64Encode(key, &encodedKey);
    const auto uploads = settingstest::UploadsToPlatform();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].parts.size(), 3u);
    EXPECT_EQ(uploads[0].parts[0].name, "path");
    // The path part is encoded twice over: the key already holds the Base64 base name, and the
    // whole key is encoded once more for the form.
    EXPECT_EQ(uploads[0].parts[0].data, encodedKey);
    EXPECT_EQ(uploads[0].parts[1].data, "total");
    EXPECT_EQ(QByteArray::fromStdString(uploads[0].parts[2].data), ReadAll(AnsiToQString(path)));
    // The object store must stay untouched when the platform takes the picture itself.
    EXPECT_EQ(TheWorld().store.Count("PutObject"), 0);

    // The list names the picture by a full address of the second platform.
    std::string b64;
    Base64Encode(QStringToAnsi(QString::fromUtf8("校徽")), &b64);
    const std::string served = "/files/" + b64 + ".png";
    ASSERT_TRUE(TheWorld().platform.AddFile(served, ReadAll(AnsiToQString(path)).toStdString()));
    // HttpBase ends with a slash, so the leading one of the served path is dropped before the two
    // are joined.
    ScriptMarkList(R"([{"id":61,"markType":0,"transparency":100,"imageUrl":")" + TheWorld().platform.HttpBase() +
                   served.substr(1) + R"("}])");
    settingstest::FreshImageFolder();
    auto next = LoadedDialog();
    EXPECT_EQ(AnsiToQString(next->GetMarkImagePath("61")), m_folder + QString::fromUtf8("/校徽.png"));
    EXPECT_EQ(ReadAll(m_folder + QString::fromUtf8("/校徽.png")), ReadAll(AnsiToQString(path)));
}

}  // namespace
