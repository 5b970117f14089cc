// The editors of the settings pages on their own: the hot-key rows with the
// modifier boxes and the key list, and the cursor highlight's colours,
// opacity, preview and switch.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "app/settings/SetDialog.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"

namespace {

template <typename W = QWidget>
W* Child(QWidget* dialog, const char* name) {
    W* widget = dialog->findChild<W*>(QString::fromLatin1(name));
    // EXPECT and not ASSERT, because a fatal gtest check can only stand in a function that returns
    // void.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Each test gets a freshly loaded dialog and relies on its stored values: Ctrl+B for start/stop,
// Ctrl+E for the whiteboard, Ctrl+N for the camera, colour 3 and opacity 50. The editors change
// working copies, read through the GetEdit methods, and the saved values stay as they were.
class SetDialogEditors : public ::testing::Test {
protected:
    void SetUp() override {
        settingstest::ResetPeers();
        m_dialog = settingstest::LoadedDialog();
        m_dialog->InitSettingValues(QStringLiteral("/tmp"), 1, false);
    }
    void TearDown() override { m_dialog.reset(); }

    QCheckBox* Box(const char* name) { return Child<QCheckBox>(m_dialog.get(), name); }
    QComboBox* Keys() { return Child<QComboBox>(m_dialog.get(), "comboBox"); }
    void ChooseKey(const char* key) {
        QComboBox* keys = Keys();
        // The entries of the list begin with two blanks, so "Q" is looked up as "  Q". The key
        // goes to the row that is selected at the time.
        const int index = keys->findText(QStringLiteral("  ") + QLatin1String(key));
        ASSERT_GE(index, 0) << key;
        keys->setCurrentIndex(index);
    }
    QString StartLabel() { return Child<QLabel>(m_dialog.get(), "hotkeyStEdLabel")->text(); }

    std::unique_ptr<SetDialog> m_dialog;
};

// A user's steps on the start/stop row after loading a text; the row's text,
// the boxes and the length of the key list after each.
TEST_F(SetDialogEditors, HotKeyEditorKeepsAModifierAndOrdersThem) {
    enum Step { kLoad, kCtrl, kShift, kAlt, kKey };
    struct Action {
        Step step;
        const char* arg;  // text to load, key to choose
        // The text and the boxes expected after the step, not before it.
        const char* text;
        bool ctrl, shift, alt;
    };
    struct Case {
        const char* what;
        std::vector<Action> actions;
        // Checked once, after the last step. The loaded text decides it: F9 alone gives 12 entries
        // and keeps them when Ctrl is added, while Alt+F2 gives 38 from the start.
        int keyCount;
    };
    // A bare function key may stand alone, but once a modifier is set the last one cannot be taken
    // off. From Ctrl+Alt+Q a click on Ctrl leaves Alt+Q; a click on Alt then changes nothing.
    const Case cases[] = {
        {"a bare function key offers function keys only; Ctrl is added and kept",
         {{kLoad, "F9", "F9", false, false, false},
          {kCtrl, nullptr, "Ctrl+F9", true, false, false},
          {kCtrl, nullptr, "Ctrl+F9", true, false, false}},
         12},
        {"lower-case modifiers are found and B is selected",
         {{kLoad, "ctrl+shift+B", "Ctrl+Shift+B", true, true, false}},
         38},
        {"Ctrl and Alt: dropping Ctrl keeps Alt, dropping Alt then is refused",
         {{kLoad, "Ctrl+Alt+Q", "Ctrl+Alt+Q", true, false, true},
          {kCtrl, nullptr, "Alt+Q", false, false, true},
          {kAlt, nullptr, "Alt+Q", false, false, true}},
         38},
        {"the text orders the modifiers whatever the order of the clicks",
         {{kLoad, "Alt+F2", "Alt+F2", false, false, true},
          {kShift, nullptr, "Shift+Alt+F2", false, true, true},
          {kCtrl, nullptr, "Ctrl+Shift+Alt+F2", true, true, true},
          {kKey, "Z", "Ctrl+Shift+Alt+Z", true, true, true}},
         38},
        {"a key outside the list leaves F1", {{kLoad, "Ctrl+Space", "Ctrl+F1", true, false, false}}, 38},
    };
    // The cases share one dialog. Each must begin with kLoad, which replaces what the case before
    // left in the row; the later steps build on one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Action& a : c.actions) {
            switch (a.step) {
            case kLoad: m_dialog->LoadHotkeyEditor(QString::fromLatin1(a.arg)); break;
            case kCtrl: Box("checkBoxCtrl")->click(); break;
            case kShift: Box("checkBoxShift")->click(); break;
            case kAlt: Box("checkBoxAlt")->click(); break;
            case kKey: ChooseKey(a.arg); break;
            }
            EXPECT_EQ(m_dialog->GetEditHotkeyStart(), QLatin1String(a.text));
            EXPECT_EQ(StartLabel(), QLatin1String(a.text));
            // click() flips the box before the editor can refuse, so after a refused step the box
            // must have been ticked again.
            EXPECT_EQ(Box("checkBoxCtrl")->isChecked(), a.ctrl) << a.text;
            EXPECT_EQ(Box("checkBoxShift")->isChecked(), a.shift) << a.text;
            EXPECT_EQ(Box("checkBoxAlt")->isChecked(), a.alt) << a.text;
        }
        EXPECT_EQ(Keys()->count(), c.keyCount);
    }
}

TEST_F(SetDialogEditors, EditingTheWhiteboardRowChangesThatRowOnly) {
    auto* board = Child<QRadioButton>(m_dialog.get(), "WhiteBoardRadioButton");
    board->click();
    ASSERT_TRUE(board->isChecked());
    // Only the key is chosen; the Ctrl of the stored Ctrl+E stays and gives Ctrl+Q.
    ChooseKey("Q");
    EXPECT_EQ(m_dialog->GetEditHotkeyWhiteBoard(), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(Child<QLabel>(m_dialog.get(), "hotkeyWhiteBoardLabel")->text(), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(m_dialog->GetEditHotkeyStart(), QStringLiteral("Ctrl+B"));
    EXPECT_EQ(StartLabel(), QStringLiteral("Ctrl+B"));
    EXPECT_EQ(m_dialog->GetEditHotkeyCamera(), QStringLiteral("Ctrl+N"));
    // Only the working copy changed; the saved key is the previous one.
    EXPECT_EQ(m_dialog->GetHotkeyWhiteBoard(), QStringLiteral("Ctrl+E"));
    // The row label stays right-aligned 10 px inside the rows.
    auto* label = Child<QLabel>(m_dialog.get(), "hotkeyWhiteBoardLabel");
    // QRect::right() is left + width - 1, hence the + 1: a label at x 100 with a width of 60 has
    // right() 159 and its edge at 160.
    EXPECT_EQ(label->geometry().right() + 1, Child(m_dialog.get(), "selectWidget")->width() - 10);
    Child<QRadioButton>(m_dialog.get(), "StEdRadioButton")->click();
    // Selecting the other row loads that row's own key into the list, so the Q chosen for the
    // whiteboard must not linger.
    EXPECT_EQ(Keys()->currentText(), QStringLiteral("  B"));
}

TEST_F(SetDialogEditors, ColourOpacityPreviewAndTick) {
    struct Case {
        int colourId;
        int opacity;
        const char* preview;  // colour digits of the preview circle
        // The tick moves 34 px for each colour: id 11 is at 0, 12 at 34, 13 at 68 and 14 at 102.
        int tickX;
        const char* tick;
    };
    // The preview puts the alpha first and cuts fractions: 50 percent of 255 is 127.5 and gives
    // 7f, 1 percent is 2.55 and gives 02. Full opacity is expected as fe, not ff. The tick is
    // black on yellow and white on the other three.
    const Case cases[] = {
        {14, 100, "#feffff00", 102, "img_color_sel_black.png"},
        {14, 0, "#00ffff00", 102, "img_color_sel_black.png"},
        {11, 50, "#7fff0000", 0, "img_color_sel_white.png"},
        {12, 80, "#cc0000ff", 34, "img_color_sel_white.png"},
        {13, 1, "#0200ff00", 68, "img_color_sel_white.png"},
    };
    auto* group = m_dialog->findChild<QButtonGroup*>(QStringLiteral("colorGroup"));
    ASSERT_NE(group, nullptr);
    auto* slider = Child<QSlider>(m_dialog.get(), "horizontalSlider");
    auto* circle = Child<QLabel>(m_dialog.get(), "hightLightLabel");
    auto* tick = Child<QLabel>(m_dialog.get(), "checkLabel");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preview);
        group->button(c.colourId)->click();
        slider->setValue(c.opacity);
        EXPECT_EQ(circle->styleSheet(),
                  QStringLiteral("background:%1; border-radius:15px;").arg(QLatin1String(c.preview)));
        EXPECT_EQ(Child<QLabel>(m_dialog.get(), "transLabel")->text(), QStringLiteral("%1%").arg(c.opacity));
        EXPECT_EQ(tick->pos(), QPoint(c.tickX, 0));
        EXPECT_TRUE(tick->styleSheet().contains(QLatin1String(c.tick))) << tick->styleSheet().toStdString();
        // The button ids run from 11 to 14, the stored colour from 0 to 3.
        EXPECT_EQ(m_dialog->GetEditLightColor(), c.colourId - 11);
        EXPECT_EQ(m_dialog->GetEditLightTrans(), c.opacity);
        EXPECT_EQ(SetDialog::PreviewColorText(c.colourId - 11, c.opacity), QLatin1String(c.preview));
    }
    // An id outside the four changes nothing.
    m_dialog->on_ColorRadioClicked(15);
    // The 2 was left by the last case, id 13.
    EXPECT_EQ(m_dialog->GetEditLightColor(), 2);
    // The saved values are not the working copies.
    EXPECT_EQ(m_dialog->GetLightColor(), 3);
    EXPECT_EQ(m_dialog->GetLightTrans(), 50);
}

TEST_F(SetDialogEditors, TheSwitchMasksColoursAndSlider) {
    // isVisible() is true only when the parents are visible too, so the page must be the current
    // tab of a shown dialog before the checks below mean anything.
    Child<QTabWidget>(m_dialog.get(), "tabWidget")->setCurrentIndex(2);
    m_dialog->show();
    ASSERT_TRUE(testsupport::WaitShown(m_dialog.get()));
    auto* group = m_dialog->findChild<QButtonGroup*>(QStringLiteral("colorGroup"));
    group->button(12)->click();
    auto* slider = Child<QSlider>(m_dialog.get(), "horizontalSlider");
    slider->setValue(70);
    auto* toggle = Child<QRadioButton>(m_dialog.get(), "highlightRadioButton");
    auto* mask = Child(m_dialog.get(), "highlightMaskWidget");
    auto* circle = Child(m_dialog.get(), "hightLightLabel");
    auto* tick = Child(m_dialog.get(), "checkLabel");
    auto* page = Child(m_dialog.get(), "tabMouseSet");
    const auto under = [&](QWidget* control) {
        // childAt returns the topmost visible child at the control's centre, which is the widget a
        // click there would reach. It is compared with the mask and not with the control, which
        // may have children of its own.
        return page->childAt(control->mapTo(page, control->rect().center()));
    };
    auto* green = Child(m_dialog.get(), "GreenRadioButton");
    // The loop flips the switch blindly and expects "off" first, so it has to start from "on".
    if (!toggle->isChecked()) toggle->click();
    ASSERT_TRUE(m_dialog->GetEditUseHighlight());

    struct State {
        bool on;
        int maskWidth;
    };
    // Two full rounds, so that a mask or tick which comes back wrong the second time is noticed
    // too.
    for (const State s : {State{false, 310}, State{true, 0}, State{false, 310}, State{true, 0}}) {
        SCOPED_TRACE(s.on);
        toggle->click();
        EXPECT_EQ(m_dialog->GetEditUseHighlight(), s.on);
        EXPECT_EQ(mask->width(), s.maskWidth);
        EXPECT_EQ(circle->isVisible(), s.on);
        EXPECT_EQ(tick->isVisible(), s.on);
        // Clicks on the controls reach the mask while it is off.
        EXPECT_EQ(under(green) == mask, !s.on);
        EXPECT_EQ(under(slider) == mask, !s.on);
    }
    if (!toggle->isChecked()) toggle->click();
    // Back on: the previous colour and opacity.
    EXPECT_EQ(m_dialog->GetEditLightColor(), 1);
    EXPECT_EQ(m_dialog->GetEditLightTrans(), 70);
    EXPECT_EQ(tick->pos(), QPoint(34, 0));
    toggle->click();
    testsupport::Settle();
    testsupport::SaveScreen(m_dialog.get(), QStringLiteral("settings_highlight_off"));
    toggle->click();
    testsupport::Settle();
    testsupport::SaveScreen(m_dialog.get(), QStringLiteral("settings_highlight_on"));
    m_dialog->hide();
}

// The rule is a static function, so no dialog is needed. A single letter or digit without a
// modifier turns into F1; function keys and keys with modifiers stay as they are, and so does a
// lone "+".
TEST(SetDialogHotkeyRule, StoredHotKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"A", "F1"},   {"7", "F1"},   {"F11", "F11"}, {"Ctrl+Shift+F5", "Ctrl+Shift+F5"},
        {"", ""},      {"+", "+"},    {"F9", "F9"},   {"Alt+Z", "Alt+Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetDialog::StoredHotkey(QLatin1String(c.first)), QLatin1String(c.second)) << c.first;
    }
}

}  // namespace
