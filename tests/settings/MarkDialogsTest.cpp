// The watermark dialogs over the real settings dialog, against the local
// platform and object store: text and image schemes added, edited and
// deleted through the dialogs' own buttons, what the server receives, the
// text coming back from the platform unchanged, and every way out of a
// dialog (answer, refusal, time-out, cancel, close) closing it with the
// settings mask lowered and the list as the platform left it.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <functional>
#include <memory>
#include <string>

#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/settings/SetDialog.h"
#include "app/widgets/LmTipDialog.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "app/watermark/MarkTips.h"
#include "app/watermark/TextMarkDialogs.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using settingstest::ExpectEditNotice;
using settingstest::RequestsOf;
using settingstest::ScriptEdit;
using settingstest::ScriptMarkList;
using settingstest::TheWorld;

// Chinese text with full-width brackets, so a wrong conversion on the way to the server or back
// shows up as a mismatch.
const char kTestText[] = "这里是水印（测试）";

// A member of the "markInfo" object of the last edit request.
std::string SentMember(const char* name) {
    const auto sent = RequestsOf("editWaterMark");
    // No request and no such member give different marker texts, so a failed comparison tells
    // which of the two happened.
    if (sent.empty()) return "<no request>";
    rapidjson::Document doc;
    doc.Parse(sent.back().Field("markInfo").c_str());
    return doc.IsObject() && doc.HasMember(name) && doc[name].IsString() ? doc[name].GetString() : "<none>";
}

// The tests below see "0" for an added scheme, "1" for a deleted one and "2" for an edited one.
std::string SentOperation() {
    const auto sent = RequestsOf("editWaterMark");
    return sent.empty() ? "<no request>" : sent.back().Field("operateType");
}

// A file that cannot be opened reads as empty, so a comparison with a stored object that has
// content fails instead of passing by accident.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How an edit's save ends on the platform's side.
enum class Answer { kTaken, kRefused, kLate };

// The four watermark dialogs live for the whole test, while OpenSession may replace the settings
// dialog under them. They are built with a null parent and get no pointer to the settings dialog
// here, so their saves have to reach whichever one is current. A test scripts the answer first,
// then opens a dialog and presses its button, and last compares the request with the list.
class MarkDialogsThroughSettings : public ::testing::Test {
protected:
    void SetUp() override {
        settingstest::ResetPeers();
        m_folder = settingstest::FreshImageFolder();
        // The source pictures lie apart from m_folder, so a copy made by the application can be
        // told from its source by the path even when both have the same file name.
        m_pictures = testsupport::TestTmpDir() + QStringLiteral("/mark-dialog-pictures");
        QDir(m_pictures).removeRecursively();
        QDir().mkpath(m_pictures);
        // Starts with no schemes; a test that needs some calls OpenSession again with its own
        // list.
        OpenSession("[]");
        m_textAdd = std::make_unique<TextMarkAddDialog>(nullptr);
        m_textSet = std::make_unique<TextMarkSetDialog>(nullptr);
        m_imageAdd = std::make_unique<ImageMarkAddDialog>(nullptr);
        m_imageSet = std::make_unique<ImageMarkSetDialog>(nullptr);
    }

    void TearDown() override {
        // The list type is spelled out because the four pointers have different classes, from
        // which no common type would be deduced.
        for (QDialog* dialog : std::initializer_list<QDialog*>{m_textAdd.get(), m_textSet.get(), m_imageAdd.get(),
                                                               m_imageSet.get()}) {
            dialog->close();
        }
        m_textAdd.reset();
        m_textSet.reset();
        m_imageAdd.reset();
        m_imageSet.reset();
        // The settings dialog goes last, after the dialogs that work on its mask and list.
        m_settings.reset();
    }

    // A new settings dialog (a new session) whose list the platform gives as
    // schemesJson, shown on its watermark page.
    void OpenSession(const std::string& schemesJson) {
        // Destroyed before the next one is made. With the assignment below alone, the new dialog
        // would be built while the old one was still alive.
        m_settings.reset();
        // Scripted before the new dialog is loaded, so the list is ready when the dialog asks for
        // it.
        ScriptMarkList(schemesJson);
        m_settings = settingstest::LoadedDialog();
        m_settings->InitSettingValues(QStringLiteral("/home/teacher/Videos/Lumora"), 1, false);
        m_settings->RefreshMarkList();
        m_settings->SetCurrentTab(0);
        // A fixed place, from which Open works out the position of the watermark dialogs.
        m_settings->move(200, 120);
        m_settings->show();
        ASSERT_TRUE(testsupport::WaitShown(m_settings.get()));
    }

    bool MaskUp() const {
        // The mask is judged by its width and not by its visibility: lowered means a width of
        // zero.
        return m_settings->findChild<QWidget*>(QStringLiteral("maskWidget"))->width() > 0;
    }

    // Opens a watermark dialog as the settings dialog and the main window
    // do: the mask goes up, the dialog is centred over the settings dialog.
    void Open(QDialog* dialog) {
        m_settings->ShowMaskWidget();
        // The frame includes the window decoration, while the dialog's own size is taken without
        // it. With a frame 900 wide at x 200 and a dialog 400 wide, the dialog goes to 200 + (900
        // - 400) / 2 = 450.
        const QRect frame = m_settings->frameGeometry();
        dialog->move(frame.x() + (frame.width() - dialog->width()) / 2,
                     frame.y() + (frame.height() - dialog->height()) / 2);
        dialog->show();
        ASSERT_TRUE(testsupport::WaitShown(dialog));
    }

    void OpenTextEdit(int index) {
        // Filled from the list as it is now, so opening the dialog again after a save shows what
        // that save left in the list.
        const WaterMarkInfo mark = m_settings->GetMarkAt(index);
        m_textSet->SetMarkInfo(index, mark.transparency, mark.text, mark.color, mark.fontType, mark.fontSize,
                               mark.isBold);
        Open(m_textSet.get());
    }

    void OpenImageEdit(int index) {
        const WaterMarkInfo mark = m_settings->GetMarkAt(index);
        // Only the opacity and the picture path are handed over; the type of the scheme is not
        // looked at.
        m_imageSet->SetMarkInfo(index, mark.transparency, mark.imagePath);
        Open(m_imageSet.get());
    }

    // Scripts the platform's answer to the next edit.
    void ScriptAnswer(Answer answer, const std::string& markId) {
        // Has to be called before the save is pressed. The markId counts only for kTaken; a
        // refusal is scripted with an empty id and a held reply takes none.
        if (answer == Answer::kTaken) ScriptEdit("10000", markId);
        if (answer == Answer::kRefused) ScriptEdit("80001", "");
        if (answer == Answer::kLate) {
            // The dialog gives up after 1000 ms while the reply is held back for 2500, so the save
            // ends as a time-out with its answer still to come. ExpectFailureShown puts the limit
            // back.
            m_settings->SetEditWaitLimitMs(1000);
            settingstest::ScriptHeldEdit("99", 2500);
        }
    }

    // Presses save: the dialog stays up without input until the platform's
    // answer (or the bound), then closes with the mask lowered.
    void SaveAndWait(QDialog* dialog, QPushButton* save, const std::function<bool()>& saving,
                     const QString& shotWhileSaving = QString()) {
        // Counted before the click, so the last check proves that this one save sent exactly one
        // request, whatever the test had sent earlier.
        const size_t before = RequestsOf("editWaterMark").size();
        save->click();
        // Looked at straight after click() returns and before the wait below, so the dialog is
        // caught in its saving state.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(saving());
        EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("centralWidget"))->isEnabled());
        if (!shotWhileSaving.isEmpty()) {
            EXPECT_FALSE(testsupport::SaveScreen(dialog, shotWhileSaving).isNull());
        }
        // The bound lies above the 30000 ms limit that ExpectFailureShown restores, so a silent
        // platform would end the save through the dialog's own time-out first.
        EXPECT_TRUE(testsupport::WaitFor([&] { return !dialog->isVisible(); }, 40000)) << "the dialog stayed up";
        EXPECT_FALSE(saving());
        // The tests open the same dialog object again, so it must not be left disabled.
        EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("centralWidget"))->isEnabled());
        EXPECT_FALSE(MaskUp());
        EXPECT_EQ(RequestsOf("editWaterMark").size(), before + 1);
    }

    // After a refusal or a time-out: the notice says so; the late answer of
    // a time-out has come and gone before the next request.
    void ExpectFailureShown(Answer answer, const char* title) {
        // The title tells which operation failed and the second text why. Every answer other than
        // kRefused gets the time-out wording, so this is not meant for kTaken.
        ExpectEditNotice(m_settings.get(), title,
                         answer == Answer::kRefused ? "平台未接受，请稍后重试" : "平台未响应，请检查网络");
        if (answer == Answer::kLate) {
            // The worker is busy with the held reply until the server gives it.
            const int count = m_settings->GetMarkCount();
            // About 1000 ms of the hold had passed when the dialog gave up, which leaves some
            // 1500. Watching the count for 2500 therefore covers the moment the late answer
            // arrives, with about a second to spare.
            EXPECT_TRUE(testsupport::QuietFor(2500, [&] { return m_settings->GetMarkCount() != count; }))
                << "a late answer changed the list";
            // Without this the short limit would stay in force for the saves that follow.
            m_settings->SetEditWaitLimitMs(30000);
        }
    }

    // Presses "删除" and confirms; the confirmation stays up without input
    // until the answer, then it, the edit dialog and the mask go.
    void DeleteThroughConfirmation(QDialog* owner, QPushButton* deleteButton) {
        bool confirmed = false;
        // Registered before the click, because the confirmation is modal and blocks inside that
        // click. The caller must have scripted the platform's answer by then too.
        testsupport::WhenModal([&confirmed, owner](QWidget* modal) {
            auto* tip = qobject_cast<DeleteMarkDialog*>(modal);
            // If another dialog turns up, this leaves the handler with confirmed still false, so
            // the check after the click reports it as well.
            ASSERT_NE(tip, nullptr);
            tip->EnsureButton->click();
            confirmed = true;
            // Pressing the button only starts the request: the confirmation must still be there,
            // locked, with the edit dialog behind it.
            EXPECT_TRUE(tip->isVisible());
            EXPECT_TRUE(tip->IsDeleting());
            EXPECT_FALSE(tip->widget->isEnabled());
            EXPECT_TRUE(owner->isVisible());
        });
        deleteButton->click();  // returns when the confirmation has closed
        EXPECT_TRUE(confirmed);
        // A refused and an accepted delete look the same here; the caller tells them apart by the
        // number of schemes and the notice.
        EXPECT_FALSE(owner->isVisible());
        EXPECT_FALSE(MaskUp());
    }

    std::string Picture(const QString& name, int w, int h, const char* colour) {
        const QString path = m_pictures + QLatin1Char('/') + name;
        EXPECT_TRUE(settingstest::WritePicture(path, w, h, colour));
        // The path is returned in the 8-bit form that the settings dialog's calls take; the tests
        // turn it back with AnsiToQString for TakeInPicture.
        return QStringToAnsi(path);
    }

    QString CardText(int index) const {
        // The first card's label has no suffix and the next ones count from 2: index 0 is
        // markTextLabel, index 1 is markTextLabel_2. The card must exist.
        const QString name = index == 0 ? QStringLiteral("markTextLabel")
                                        : QStringLiteral("markTextLabel_%1").arg(index + 1);
        // Line breaks are taken out, so a text broken over several lines on the card still
        // compares equal to the scheme's text.
        return m_settings->findChild<QLabel*>(name)->text().remove(QLatin1Char('\n'));
    }

    // Where the reduced copy of a large picture is expected.
    QString m_folder;
    QString m_pictures;
    // Declared before the four dialogs, so by the reverse order of destruction it would outlive
    // them even without the resets in TearDown.
    std::unique_ptr<SetDialog> m_settings;
    std::unique_ptr<TextMarkAddDialog> m_textAdd;
    std::unique_ptr<TextMarkSetDialog> m_textSet;
    std::unique_ptr<ImageMarkAddDialog> m_imageAdd;
    std::unique_ptr<ImageMarkSetDialog> m_imageSet;
};

TEST_F(MarkDialogsThroughSettings, TextSchemeAddedEditedAndDeleted) {
    // Added: the server gets the dialog's values.
    Open(m_textAdd.get());
    m_textAdd->ResetDialog();
    m_textAdd->lineEdit->setText(QString::fromUtf8(kTestText));
    m_textAdd->RedRadioButton->click();
    m_textAdd->horizontalSlider->setValue(60);
    m_textAdd->BoldRadioButton->setChecked(true);
    // The entries count from 0: the fourth font type goes out as "3" and the fourth size as "24".
    m_textAdd->fontTypeMenu->actions().at(3)->trigger();
    m_textAdd->fontSizeMenu->actions().at(3)->trigger();
    EXPECT_FALSE(testsupport::SaveScreen(m_textAdd.get(), QStringLiteral("marks_text_add_filled")).isNull());
    ScriptEdit("10000", "701");
    SaveAndWait(m_textAdd.get(), m_textAdd->saveButton, [this] { return m_textAdd->IsSaving(); },
                QStringLiteral("marks_text_add_saving"));
    EXPECT_EQ(SentOperation(), "0");
    // A new scheme has no id yet. The 701 found in the list below comes from the platform's
    // answer.
    EXPECT_EQ(SentMember("id"), "");
    EXPECT_EQ(SentMember("markType"), "1");
    // Numbers go up as strings, while the platform's list, as scripted for the next session, gives
    // them back as plain numbers. Both forms have to end in the same values.
    EXPECT_EQ(SentMember("transparency"), "60");
    EXPECT_EQ(SentMember("text"), kTestText);
    EXPECT_EQ(SentMember("color"), "ff0000");
    EXPECT_EQ(SentMember("fontType"), "3");
    EXPECT_EQ(SentMember("fontSize"), "24");
    EXPECT_EQ(SentMember("isBold"), "1");
    ASSERT_EQ(m_settings->GetMarkCount(), 1);
    EXPECT_EQ(m_settings->GetMarkAt(0).id, "701");
    EXPECT_EQ(CardText(0), QString::fromUtf8(kTestText));

    // The next session gets the scheme back as the server keeps it; the
    // edit dialog shows the text unchanged.
    OpenSession(std::string(R"([{"id":701,"markType":1,"transparency":60,"text":")") + kTestText +
                R"(","color":"ff0000","fontType":3,"fontSize":24,"isBold":1}])");
    ASSERT_EQ(m_settings->GetMarkCount(), 1);
    OpenTextEdit(0);
    EXPECT_EQ(m_textSet->lineEdit->text(), QString::fromUtf8(kTestText));
    EXPECT_EQ(m_textSet->checkedColor(), "ff0000");
    EXPECT_EQ(m_textSet->fontTypeIndex(), 3);
    EXPECT_EQ(m_textSet->fontSizeButton->text(), QStringLiteral("24"));
    EXPECT_EQ(m_textSet->horizontalSlider->value(), 60);
    EXPECT_FALSE(testsupport::SaveScreen(m_textSet.get(), QStringLiteral("marks_text_edit_roundtrip")).isNull());

    // Edited: the id and the new values go up, the text as it came.
    m_textSet->GreenRadioButton->click();
    m_textSet->horizontalSlider->setValue(45);
    m_textSet->fontSizeMenu->actions().at(2)->trigger();
    // The answer to an edit carries no id; the scheme must stay under 701, by which it is looked
    // up below.
    ScriptEdit("10000", "");
    SaveAndWait(m_textSet.get(), m_textSet->saveButton, [this] { return m_textSet->IsSaving(); });
    EXPECT_EQ(SentOperation(), "2");
    EXPECT_EQ(SentMember("id"), "701");
    EXPECT_EQ(SentMember("text"), kTestText);
    EXPECT_EQ(SentMember("color"), "49ba49");
    EXPECT_EQ(SentMember("fontSize"), "18");
    EXPECT_EQ(SentMember("transparency"), "45");
    // Read without opening a new session, so the accepted edit must have changed the list already
    // held by the settings dialog.
    EXPECT_EQ(m_settings->GetMarkColor("701"), "49ba49");
    EXPECT_EQ(m_settings->GetMarkFontSize("701"), 18);

    // A refused delete keeps the scheme; then the delete the platform takes.
    OpenTextEdit(0);
    ScriptEdit("80001", "");
    DeleteThroughConfirmation(m_textSet.get(), m_textSet->secondButton);
    EXPECT_EQ(SentOperation(), "1");
    // The confirmation and the edit dialog have closed as they do after a success, but the scheme
    // is still there, which is why it can be opened once more.
    EXPECT_EQ(m_settings->GetMarkCount(), 1);
    ExpectEditNotice(m_settings.get(), "水印方案删除失败", "平台未接受，请稍后重试");
    OpenTextEdit(0);
    ScriptEdit("10000", "701");
    DeleteThroughConfirmation(m_textSet.get(), m_textSet->secondButton);
    EXPECT_EQ(SentOperation(), "1");
    EXPECT_EQ(SentMember("id"), "701");
    // A delete sends the scheme's text along and not just its id.
    EXPECT_EQ(SentMember("text"), kTestText);
    EXPECT_EQ(m_settings->GetMarkCount(), 0);
    // The add, the edit, the refused delete and the accepted one; starting the second session sent
    // no edit.
    EXPECT_EQ(RequestsOf("editWaterMark").size(), 4u);
}

TEST_F(MarkDialogsThroughSettings, ImageSchemeAddedEditedAndDeleted) {
    // The blank and the Chinese characters in the name take the path conversions and the object
    // key through more than plain ASCII.
    const std::string first = Picture(QString::fromUtf8("校园 标志.png"), 300, 160, "#ff7b00");
    const std::string second = Picture(QStringLiteral("wide.png"), 2000, 1000, "#0091ff");

    Open(m_imageAdd.get());
    m_imageAdd->ResetDialog();
    // click() does nothing on a disabled button, so the save further down also proves that taking
    // in a picture enables it.
    EXPECT_FALSE(m_imageAdd->saveButton->isEnabled());
    ASSERT_TRUE(m_imageAdd->TakeInPicture(AnsiToQString(first)));
    m_imageAdd->horizontalSlider->setValue(70);
    EXPECT_FALSE(testsupport::SaveScreen(m_imageAdd.get(), QStringLiteral("marks_image_add_filled")).isNull());
    ScriptEdit("10000", "801");
    SaveAndWait(m_imageAdd.get(), m_imageAdd->saveButton, [this] { return m_imageAdd->IsSaving(); });
    // The expected key comes from the application's own function. The test thus checks that the
    // upload and the request agree on the key, not how the key is made up.
    const std::string firstKey = SetDialog::MakeMarkObjectKey(first, settingstest::kWaterMarkPath);
    EXPECT_EQ(SentOperation(), "0");
    EXPECT_EQ(SentMember("id"), "");
    EXPECT_EQ(SentMember("markType"), "0");
    EXPECT_EQ(SentMember("transparency"), "70");
    EXPECT_EQ(SentMember("imageUrl"), firstKey);
    std::string stored;
    ASSERT_TRUE(TheWorld().store.StoredObject(settingstest::kBucket, firstKey, &stored));
    // Compared byte for byte: a picture of 300x160 is uploaded as the file it came from, neither
    // scaled nor encoded again.
    EXPECT_EQ(QByteArray::fromStdString(stored), ReadAll(AnsiToQString(first)));
    ASSERT_EQ(m_settings->GetMarkCount(), 1);
    EXPECT_EQ(m_settings->GetMarkImagePath("801"), first);

    // Edited with a larger picture: its scaled copy goes up under the new
    // key with the scheme's id.
    OpenImageEdit(0);
    EXPECT_TRUE(m_imageSet->hasPicture());
    EXPECT_EQ(m_imageSet->horizontalSlider->value(), 70);
    ASSERT_TRUE(m_imageSet->TakeInPicture(AnsiToQString(second)));
    m_imageSet->horizontalSlider->setValue(40);
    EXPECT_FALSE(testsupport::SaveScreen(m_imageSet.get(), QStringLiteral("marks_image_edit_changed")).isNull());
    // Read before the save, since the copy's path is needed afterwards for the key and for the
    // list.
    const std::string copy = QStringToAnsi(m_imageSet->imagePath());
    EXPECT_EQ(AnsiToQString(copy), m_folder + QStringLiteral("/wide.png"));
    ScriptEdit("10000", "");
    SaveAndWait(m_imageSet.get(), m_imageSet->saveButton, [this] { return m_imageSet->IsSaving(); });
    const std::string secondKey = SetDialog::MakeMarkObjectKey(copy, settingstest::kWaterMarkPath);
    EXPECT_EQ(SentOperation(), "2");
    EXPECT_EQ(SentMember("id"), "801");
    EXPECT_EQ(SentMember("imageUrl"), secondKey);
    EXPECT_EQ(SentMember("transparency"), "40");
    ASSERT_TRUE(TheWorld().store.StoredObject(settingstest::kBucket, secondKey, &stored));
    // 2000x1000 comes down by a factor of 0.576 to 1152x576, which keeps the ratio of 2 to 1.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(stored)).size(), QSize(1152, 576));
    // The list now names the reduced copy and not the picture that was chosen.
    EXPECT_EQ(m_settings->GetMarkImagePath("801"), copy);
    EXPECT_EQ(m_settings->GetMarkTransparency("801"), 40);

    OpenImageEdit(0);
    ScriptEdit("10000", "801");
    // Deleting is on thirdButton here and on secondButton in the text edit dialog.
    DeleteThroughConfirmation(m_imageSet.get(), m_imageSet->thirdButton);
    EXPECT_EQ(SentOperation(), "1");
    EXPECT_EQ(SentMember("id"), "801");
    EXPECT_EQ(SentMember("markType"), "0");
    EXPECT_EQ(m_settings->GetMarkCount(), 0);
}

TEST_F(MarkDialogsThroughSettings, RefusedAndLateSavesCloseTheDialogAndKeepTheList) {
    OpenSession(std::string(R"([{"id":901,"markType":1,"transparency":100,"text":")") + kTestText +
                R"(","color":"000000","fontType":0,"fontSize":14,"isBold":0}])");
    const std::string picture = Picture(QStringLiteral("kept.png"), 120, 80, "#49ba49");
    ScriptEdit("10000", "902");
    // Added through the settings dialog itself and not through a watermark dialog, so that entry 1
    // has a local picture for the image edit dialog to open.
    ASSERT_TRUE(settingstest::RunEdit(
        [&](SetDialog::MarkEditFinished f) { m_settings->addImageMark(100, picture, f); }));
    m_settings->RefreshMarkList();
    // Copies taken before the first failure; both rounds are compared with them.
    const WaterMarkInfo text = m_settings->GetMarkAt(0);
    const WaterMarkInfo image = m_settings->GetMarkAt(1);
    const std::string other = Picture(QStringLiteral("other.png"), 60, 60, "#ff0000");

    // Each round sends four saves to the same fate: text added, text edited, image added, image
    // edited. The list is compared only after the fourth.
    for (Answer answer : {Answer::kRefused, Answer::kLate}) {
        SCOPED_TRACE(answer == Answer::kRefused ? "refused" : "late");
        Open(m_textAdd.get());
        m_textAdd->ResetDialog();
        // Nothing is typed in, so the save goes out with the values the dialog has after its
        // reset.
        ScriptAnswer(answer, "903");
        SaveAndWait(m_textAdd.get(), m_textAdd->saveButton, [this] { return m_textAdd->IsSaving(); });
        ExpectFailureShown(answer, "水印方案保存失败");

        OpenTextEdit(0);
        m_textSet->lineEdit->setText(QStringLiteral("changed"));
        m_textSet->horizontalSlider->setValue(5);
        ScriptAnswer(answer, "");
        SaveAndWait(m_textSet.get(), m_textSet->saveButton, [this] { return m_textSet->IsSaving(); });
        // The changed text did reach the server, so an unchanged list at the end of the round is
        // the effect of the answer and not of a save that sent the old values.
        EXPECT_EQ(SentMember("text"), "changed");
        if (answer == Answer::kRefused) {
            ASSERT_TRUE(testsupport::WaitShown(m_settings->GetMarkEditTip()));
            EXPECT_FALSE(testsupport::SaveScreen(m_settings->GetMarkEditTip(),
                                                 QStringLiteral("marks_save_refused_notice"))
                             .isNull());
            EXPECT_TRUE(testsupport::SaveRootScreen(QStringLiteral("marks_save_refused_over_settings")));
        }
        ExpectFailureShown(answer, "水印方案保存失败");

        Open(m_imageAdd.get());
        m_imageAdd->ResetDialog();
        ASSERT_TRUE(m_imageAdd->TakeInPicture(AnsiToQString(other)));
        ScriptAnswer(answer, "904");
        SaveAndWait(m_imageAdd.get(), m_imageAdd->saveButton, [this] { return m_imageAdd->IsSaving(); });
        ExpectFailureShown(answer, "水印方案保存失败");

        OpenImageEdit(1);
        ASSERT_TRUE(m_imageSet->TakeInPicture(AnsiToQString(other)));
        m_imageSet->horizontalSlider->setValue(10);
        ScriptAnswer(answer, "");
        SaveAndWait(m_imageSet.get(), m_imageSet->saveButton, [this] { return m_imageSet->IsSaving(); });
        ExpectFailureShown(answer, "水印方案保存失败");

        // The list and its cards are as they were.
        ASSERT_EQ(m_settings->GetMarkCount(), 2);
        EXPECT_EQ(m_settings->GetMarkAt(0).text, text.text);
        EXPECT_EQ(m_settings->GetMarkAt(0).transparency, text.transparency);
        EXPECT_EQ(m_settings->GetMarkAt(1).imagePath, image.imagePath);
        EXPECT_EQ(m_settings->GetMarkAt(1).imageUrl, image.imageUrl);
        EXPECT_EQ(m_settings->GetMarkAt(1).transparency, image.transparency);
        EXPECT_EQ(CardText(0), QString::fromUtf8(kTestText));
    }
    EXPECT_FALSE(testsupport::SaveScreen(m_settings.get(), QStringLiteral("marks_cards_after_failures")).isNull());
}

TEST_F(MarkDialogsThroughSettings, EveryOtherWayOutLowersTheMaskAndSendsNothing) {
    OpenSession(R"([{"id":1001,"markType":1,"transparency":100,"text":"a","color":"000000","fontType":0,)"
                R"("fontSize":14,"isBold":0}])");
    // To be called right before the click that raises the question: the question is modal and
    // blocks that click until the handler has answered it.
    const auto confirmCancel = [] {
        testsupport::WhenModal([](QWidget* modal) {
            auto* tip = qobject_cast<CancelTipDialog*>(modal);
            ASSERT_NE(tip, nullptr);
            tip->EnsureButton->click();
        });
    };
    Open(m_textAdd.get());
    confirmCancel();
    m_textAdd->closeButton->click();
    EXPECT_FALSE(m_textAdd->isVisible());
    EXPECT_FALSE(MaskUp());

    Open(m_imageAdd.get());
    m_imageAdd->ResetDialog();
    confirmCancel();
    m_imageAdd->thirdButton->click();
    EXPECT_FALSE(m_imageAdd->isVisible());
    EXPECT_FALSE(MaskUp());

    OpenTextEdit(0);
    // No handler is registered here: closing the edit dialog with nothing changed is expected to
    // ask no question.
    m_textSet->closeButton->click();
    EXPECT_FALSE(m_textSet->isVisible());
    EXPECT_FALSE(MaskUp());

    // The only entry is a text scheme. The image dialog is opened on it all the same, as this step
    // is only about closing.
    OpenImageEdit(0);
    m_imageSet->CloseAll();
    EXPECT_FALSE(m_imageSet->isVisible());
    EXPECT_FALSE(MaskUp());
    // Has to stand before the next part, which does send a request.
    EXPECT_TRUE(RequestsOf("editWaterMark").empty());

    // Closed from the tray while its save is on its way: the dialog goes at
    // once; the answer still reaches the list and closes nothing later.
    Open(m_textAdd.get());
    m_textAdd->ResetDialog();
    ScriptEdit("10000", "1002");
    m_textAdd->saveButton->click();
    ASSERT_TRUE(m_textAdd->IsSaving());
    m_textAdd->CloseAll();
    EXPECT_FALSE(m_textAdd->isVisible());
    // The dialog stops counting as saving at once, although the answer is not in yet.
    EXPECT_FALSE(m_textAdd->IsSaving());
    EXPECT_FALSE(MaskUp());
    // The same dialog is opened again before the list is seen to change, so a completion still
    // tied to the earlier save would close it or lower its mask under the user.
    Open(m_textAdd.get());
    m_textAdd->ResetDialog();
    // One scheme from the session's list and the new one from the abandoned save make two.
    ASSERT_TRUE(testsupport::WaitFor([this] { return m_settings->GetMarkCount() == 2; }, 30000));
    // Leaves time for anything that follows the change of the list, so a belated close would be
    // seen by the checks below.
    testsupport::Settle();
    EXPECT_TRUE(m_textAdd->isVisible());
    EXPECT_TRUE(MaskUp());
    EXPECT_TRUE(m_textAdd->centralWidget->isEnabled());
}

}  // namespace
