// The text watermark dialogs without a settings dialog: defaults, the
// preview's colour, opacity and wrapping, the save button and the text limit.

#include <QAction>
#include <QButtonGroup>
#include <QMenu>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <memory>

#include "app/settings/FontFamilyList.h"
#include "app/watermark/TextMarkDialogs.h"
#include "tests/widgets/WidgetsTestUtil.h"

namespace {

// Adds nothing to the shared widget fixture except a suite name of its own.
class TextMarkDialogTest : public WidgetsTest {};

// Every control touched here is first moved away from its default, so the checks prove that
// ResetDialog sets the values itself and does not just leave what the constructor chose. The
// default text has five characters, hence 5/30.
TEST_F(TextMarkDialogTest, ResetStartsFromTheDefaultsWhateverCameBefore) {
    TextMarkAddDialog dialog(nullptr);
    dialog.lineEdit->setText(QStringLiteral("x"));
    dialog.BoldRadioButton->setChecked(true);
    dialog.RedRadioButton->click();
    dialog.horizontalSlider->setValue(10);
    dialog.ResetDialog();
    EXPECT_EQ(dialog.lineEdit->text(), QString::fromUtf8("这里是水印"));
    EXPECT_EQ(dialog.textNumLabel->text(), QStringLiteral("5/30"));
    EXPECT_EQ(dialog.fontTypeButton->text(), QString::fromUtf8("黑体"));
    EXPECT_EQ(dialog.fontSizeButton->text(), QStringLiteral("14"));
    EXPECT_FALSE(dialog.BoldRadioButton->isChecked());
    EXPECT_EQ(dialog.checkedColor(), "000000");
    EXPECT_EQ(dialog.horizontalSlider->value(), 100);
    EXPECT_EQ(dialog.transLabel->text(), QStringLiteral("100%"));
    EXPECT_EQ(dialog.markLabel->font().family(), QStringLiteral("SimHei"));
    EXPECT_EQ(dialog.markLabel->font().pointSize(), 14);
    EXPECT_FALSE(dialog.markLabel->font().bold());
    EXPECT_TRUE(dialog.saveButton->isEnabled());
    EXPECT_EQ(dialog.fontTypeIndex(), 0);
}

// The slider's percentage becomes an alpha from 0 to 255, cut off and not rounded: 50 gives 127.5,
// and the sheet must say 127. The percentage label keeps the slider's own number.
TEST_F(TextMarkDialogTest, OpacityBecomesTheAlphaOfThePreviewColour) {
    TextMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    struct Case {
        int value;
        const char* sheet;
        const char* label;
    };
    const Case cases[] = {{0, "color:rgba(0,0,0,0)", "0%"},
                          {50, "color:rgba(0,0,0,127)", "50%"},
                          {100, "color:rgba(0,0,0,255)", "100%"}};
    for (const Case& c : cases) {
        dialog.horizontalSlider->setValue(c.value);
        EXPECT_EQ(dialog.markLabel->styleSheet(), QString::fromLatin1(c.sheet)) << c.value;
        EXPECT_EQ(dialog.transLabel->text(), QString::fromLatin1(c.label));
    }
}

// Checks the drawn result and not only the style sheet, since a correct sheet would not prove that
// the label paints with its alpha.
TEST_F(TextMarkDialogTest, PreviewAlphaShowsInThePixels) {
    TextMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    dialog.lineEdit->setText(QString::fromUtf8("国国国国"));
    // Entry 4 of the size menu is 36 points. Strokes that thick have fully covered pixels, so the
    // darkest one shows the text colour and not a blended edge.
    dialog.fontSizeMenu->actions().at(4)->trigger();
    ASSERT_TRUE(ShowAndWait(&dialog));
    // Grabs the preview again at each call and returns its darkest grey, from 0 for black to 255
    // when everything is white.
    auto darkest = [&dialog] {
        const QImage image = dialog.markWidget->grab().toImage();
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    dialog.horizontalSlider->setValue(100);
    EXPECT_LT(darkest(), 10);
    dialog.horizontalSlider->setValue(50);
    const int half = darkest();
    // Black at alpha 127 over white leaves about 255 - 127 = 128; the bounds leave room for
    // differences in rendering.
    EXPECT_GT(half, 100);
    EXPECT_LT(half, 150);
    dialog.horizontalSlider->setValue(0);
    // Fully transparent text must leave pure white, which also shows that nothing else in the
    // preview is dark enough to disturb the other two measurements.
    EXPECT_EQ(darkest(), 255);
}

// The stored code and the drawn colour are separate values: green is stored as 49ba49, whose
// middle part is 186, but drawn with 168. Deriving one from the other would break this test.
TEST_F(TextMarkDialogTest, SwatchesDrawAndStoreTheirCodes) {
    TextMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    dialog.GreenRadioButton->click();
    EXPECT_EQ(dialog.checkedColor(), "49ba49");
    EXPECT_EQ(dialog.markLabel->styleSheet(), QStringLiteral("color:rgba(73,168,73,255)"));
    EXPECT_EQ(dialog.markWidget->styleSheet(), QStringLiteral("background:#ffffff;"));
    dialog.WhiteRadioButton->click();
    // White text would vanish on the white preview, so choosing white turns the background grey.
    // The check mark takes over the geometry of the chosen swatch.
    EXPECT_EQ(dialog.markWidget->styleSheet(), QStringLiteral("background:#b3b3b3;"));
    EXPECT_EQ(dialog.checkLabel->geometry(), dialog.WhiteRadioButton->geometry());
}

// Stored codes match only in lower case and without a leading #. Anything else, the empty string
// included, selects black.
TEST_F(TextMarkDialogTest, EditSelectsTheSwatchOfTheStoredCode) {
    TextMarkSetDialog dialog(nullptr);
    struct Case {
        const char* stored;
        const char* chosen;
    };
    const Case cases[] = {{"ff7b00", "ff7b00"}, {"49ba49", "49ba49"}, {"0091ff", "0091ff"},
                          {"ff0000", "ff0000"}, {"ffffff", "ffffff"}, {"000000", "000000"},
                          {"FF0000", "000000"}, {"#ff0000", "000000"}, {"123456", "000000"},
                          {"", "000000"}};
    for (const Case& c : cases) {
        dialog.SetMarkInfo(2, 60, "a", c.stored, 1, 18, true);
        EXPECT_EQ(dialog.checkedColor(), c.chosen) << c.stored;
    }
    // These checks read what the last SetMarkInfo call left; the loop varies only the colour, so
    // the other arguments are the same for each case. Font type 1 is the second name in the table.
    EXPECT_EQ(dialog.markIndex(), 2);
    EXPECT_EQ(dialog.horizontalSlider->value(), 60);
    EXPECT_EQ(dialog.fontTypeButton->text(), QString::fromUtf8("宋体"));
    EXPECT_EQ(dialog.fontSizeButton->text(), QStringLiteral("18"));
    EXPECT_TRUE(dialog.markLabel->font().bold());
}

// The dialog takes the text as GBK bytes, two for each of these characters, so 18 bytes must
// become nine characters in the field.
TEST_F(TextMarkDialogTest, EditDecodesTheTextAndKeepsFontTypesInTheTables) {
    TextMarkSetDialog dialog(nullptr);
    // "这里是水印（测试）" in GBK.
    const std::string gbk = "\xd5\xe2\xc0\xef\xca\xc7\xcb\xae\xd3\xa1\xa3\xa8\xb2\xe2\xca\xd4\xa3\xa9";
    // Values on both sides of the table: -1 lies before it, 4 is the first past its end and 99 is
    // far beyond. Each must fall back to entry 0 in the index, the button and the preview font
    // alike.
    for (int type : {-1, 4, 99}) {
        dialog.SetMarkInfo(0, 100, gbk, "000000", type, 14, false);
        EXPECT_EQ(dialog.lineEdit->text(), QString::fromUtf8("这里是水印（测试）"));
        EXPECT_EQ(dialog.fontTypeIndex(), 0) << type;
        EXPECT_EQ(dialog.fontTypeButton->text(), QString::fromUtf8("黑体"));
        EXPECT_EQ(dialog.markLabel->font().family(), QStringLiteral("SimHei"));
    }
    // Type 3 is the last valid index; it guards against a range check that is one too strict.
    dialog.SetMarkInfo(0, 100, gbk, "000000", 3, 14, false);
    EXPECT_EQ(dialog.markLabel->font().family(), QStringLiteral("KaiTi"));
}

// Runs a text of 30 characters, as many as the field accepts, through each family and five sizes.
// The checks hold together: nothing but line breaks is added, no line is wider than 245 pixels,
// and no line ends early.
TEST_F(TextMarkDialogTest, WrapBreaksBeforeTheOverflowingCharacter) {
    const QString text = QString::fromUtf8("这里是水印这里是水印这里是水印这里是水印这里是水印这里是水印");
    for (const QString& family : g_fontFamilyList) {
        for (int size : {12, 14, 18, 24, 36}) {
            const QFont font(family, size);
            const QFontMetrics metrics(font);
            const QString wrapped = TextMarkDialog::WrapText(text, font, 245);
            EXPECT_EQ(QString(wrapped).remove(QLatin1Char('\n')), text);
            const QStringList lines = wrapped.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                EXPECT_LE(metrics.horizontalAdvance(lines[i]), 245) << family.toStdString() << size;
                // The next line's first character would not have fitted.
                if (i + 1 < lines.size()) {
                    // Without this, a wrapper that broke after every character would pass the
                    // width check. If characters were 48 pixels wide, five would fit with 240 and
                    // a sixth would reach 288, so the break belongs before the sixth.
                    EXPECT_GT(metrics.horizontalAdvance(lines[i] + lines[i + 1].at(0)), 245);
                }
            }
        }
    }
}

TEST_F(TextMarkDialogTest, FontOrSizeChangeWrapsThePreviewAgain) {
    TextMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    dialog.lineEdit->setText(QString::fromUtf8("这里是水印这里是水印这里是水印"));
    // The label holds the text with its breaks already inserted, so counting newlines gives the
    // number of lines less one.
    const int linesAt14 = dialog.markLabel->text().count(QLatin1Char('\n'));
    // The text is not touched between the two counts, so extra breaks can only come from the size
    // change wrapping it anew.
    dialog.fontSizeMenu->actions().at(4)->trigger();
    const int linesAt36 = dialog.markLabel->text().count(QLatin1Char('\n'));
    EXPECT_GT(linesAt36, linesAt14);
    EXPECT_EQ(dialog.markLabel->font().pointSize(), 36);
}

TEST_F(TextMarkDialogTest, EmptyTextDisablesSaveAndTheFieldStopsAtThirty) {
    TextMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    ASSERT_TRUE(ShowAndWait(&dialog));
    // Clearing must update both the counter and the button, and a single typed character must
    // enable saving again.
    dialog.lineEdit->clear();
    EXPECT_EQ(dialog.textNumLabel->text(), QStringLiteral("0/30"));
    EXPECT_FALSE(dialog.saveButton->isEnabled());
    dialog.lineEdit->setFocus();
    QTest::keyClicks(dialog.lineEdit, QStringLiteral("a"));
    EXPECT_TRUE(dialog.saveButton->isEnabled());
    // One character is already there, so 29 of these 40 are taken and the other 11 dropped.
    QTest::keyClicks(dialog.lineEdit, QString(40, QLatin1Char('b')));
    EXPECT_EQ(dialog.lineEdit->text().size(), 30);
    EXPECT_EQ(dialog.textNumLabel->text(), QStringLiteral("30/30"));
}

// By default a QDialog closes on Escape, and Return presses its default button. Each key goes to
// the dialog and to the text field, because a key the field leaves unhandled travels up to the
// dialog.
TEST_F(TextMarkDialogTest, EscapeAndReturnCloseNothing) {
    TextMarkSetDialog dialog(nullptr);
    dialog.SetMarkInfo(0, 50, "abc", "000000", 0, 14, false);
    ASSERT_TRUE(ShowAndWait(&dialog));
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
        QTest::keyClick(dialog.lineEdit, static_cast<Qt::Key>(key));
        EXPECT_TRUE(dialog.isVisible()) << key;
    }
}

// Compares no pixels; it only requires that both dialogs appear before they are captured. The edit
// dialog gets five characters in GBK with a colour, font, size and weight that differ from the
// defaults, so the two pictures show different states.
TEST_F(TextMarkDialogTest, ScreenshotsOfBothDialogs) {
    TextMarkAddDialog add(nullptr);
    add.ResetDialog();
    ASSERT_TRUE(ShowAndWait(&add));
    SaveScreen(&add, QStringLiteral("watermark_text_add"));
    TextMarkSetDialog edit(nullptr);
    edit.SetMarkInfo(0, 80, "\xd5\xe2\xc0\xef\xca\xc7\xcb\xae\xd3\xa1", "49ba49", 3, 24, true);
    ASSERT_TRUE(ShowAndWait(&edit));
    SaveScreen(&edit, QStringLiteral("watermark_text_set"));
}

}  // namespace
