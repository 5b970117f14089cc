// The hot-key page: three rows (start/stop, whiteboard, camera), the
// modifier boxes and the key list that edit the checked row's working copy.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>

#include "app/settings/SetDialog.h"
#include "app/settings/Ui_SetDialog.h"

// Keeps the text's right edge 10 pixels inside selectWidget. The label is resized before the move
// because its new width sets the position: 400 wide with an 80 wide label gives x = 310.
void SetDialog::ShowHotkeyInRow(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
    label->move(ui->selectWidget->width() - label->width() - 10, label->y());
}

// Shows m_hotkeyStart, not the working copy that RebuildHotkey writes.
void SetDialog::ShowStartHotkey() { ShowHotkeyInRow(ui->hotkeyStEdLabel, m_hotkeyStart); }

// By value: the text is often a working copy that the rebuilds below change.
void SetDialog::LoadHotkeyEditor(QString text) {
    ui->checkBoxCtrl->setChecked(text.contains(QLatin1String("Ctrl"), Qt::CaseInsensitive));
    ui->checkBoxShift->setChecked(text.contains(QLatin1String("Shift"), Qt::CaseInsensitive));
    ui->checkBoxAlt->setChecked(text.contains(QLatin1String("Alt"), Qt::CaseInsensitive));

    ui->comboBox->clear();
    QStringList keys;
    for (int i = 1; i <= 12; ++i) keys << QStringLiteral("  F%1").arg(i);
    // A bare key is a function key: letters only behind a modifier.
    if (text.contains(QLatin1Char('+'))) {
        for (char c = 'A'; c <= 'Z'; ++c) keys << QStringLiteral("  ") + QLatin1Char(c);
    }
    ui->comboBox->addItems(keys);
    // Entries carry two leading spaces, so the key gets them too before the exact search:
    // "Ctrl+Shift+F5" is looked up as "  F5". A key that is not listed falls back to the first
    // entry, F1.
    const QString key = QStringLiteral("  ") + text.split(QLatin1Char('+')).last();
    const int index = ui->comboBox->findText(key);
    ui->comboBox->setCurrentIndex(index < 0 ? 0 : index);
    // Writes the text back in the fixed modifier order, so "Alt+Ctrl+K" is stored as "Ctrl+Alt+K".
    RebuildHotkey();
}

// RebuildHotkey finds the row by its checked radio button, so the editor is loaded only for the
// button being checked; the call for the one losing its check is ignored.
void SetDialog::on_StEdRadioButtonClick(bool isChecked) {
    if (isChecked) LoadHotkeyEditor(m_editHotkeyStart);
}

void SetDialog::on_WhiteBoardRadioButtonClick(bool isChecked) {
    if (isChecked) LoadHotkeyEditor(m_editHotkeyWhiteBoard);
}

void SetDialog::on_CameraRadioButtonClick(bool isChecked) {
    if (isChecked) LoadHotkeyEditor(m_editHotkeyCamera);
}

// Refuses to clear the last modifier: with only Ctrl checked, unchecking it finds no other box and
// checks it again. A bare key loaded by LoadHotkeyEditor stays bare until a box is checked. box
// has to be one of the three check boxes, as the cast relies on it.
void SetDialog::KeepModifier(QWidget* box, bool checked) {
    QCheckBox* boxes[] = {ui->checkBoxCtrl, ui->checkBoxShift, ui->checkBoxAlt};
    if (!checked) {
        bool other = false;
        for (QCheckBox* b : boxes) {
            if (b != box && b->isChecked()) other = true;
        }
        if (!other) static_cast<QCheckBox*>(box)->setChecked(true);
    }
    RebuildHotkey();
}

void SetDialog::on_CtrlBtnClicked(bool checked) { KeepModifier(ui->checkBoxCtrl, checked); }

void SetDialog::on_ShiftBtnClicked(bool checked) { KeepModifier(ui->checkBoxShift, checked); }

void SetDialog::on_AltBtnClicked(bool checked) { KeepModifier(ui->checkBoxAlt, checked); }

void SetDialog::on_hotkeyTextEdited() { RebuildHotkey(); }

void SetDialog::on_hotkeyBtnEdited() { RebuildHotkey(); }

// Joins the checked modifiers and the trimmed key, then stores the result in the checked row's
// working copy and shows it there. If no row is checked the text is dropped.
void SetDialog::RebuildHotkey() {
    QString text;
    if (ui->checkBoxCtrl->isChecked()) text += QStringLiteral("Ctrl+");
    if (ui->checkBoxShift->isChecked()) text += QStringLiteral("Shift+");
    if (ui->checkBoxAlt->isChecked()) text += QStringLiteral("Alt+");
    text += ui->comboBox->currentText().trimmed();
    if (ui->StEdRadioButton->isChecked()) {
        m_editHotkeyStart = text;
        ShowHotkeyInRow(ui->hotkeyStEdLabel, text);
    } else if (ui->WhiteBoardRadioButton->isChecked()) {
        m_editHotkeyWhiteBoard = text;
        ShowHotkeyInRow(ui->hotkeyWhiteBoardLabel, text);
    } else if (ui->CameraRadioButton->isChecked()) {
        m_editHotkeyCamera = text;
        ShowHotkeyInRow(ui->hotkeyCameraLabel, text);
    }
}
