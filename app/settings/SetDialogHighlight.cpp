// The cursor-highlight page (switch, four colours, opacity, live preview) and
// the output folder chooser with its writing test.

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <cmath>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/settings/SetDialog.h"
#include "app/settings/Ui_SetDialog.h"
#include "app/widgets/ChangeDirErrorDialog.h"

namespace {

// A colour index outside the list shows the first colour.
int ColorIndex(int index) { return index >= 0 && index < g_highlightColorList.size() ? index : 0; }

}  // namespace

// Clicks reach on_ColorRadioClicked through the ids given here, each being the colour's list index
// plus 11. Red, 11, becomes index 0 and orange, 14, becomes index 3, so the ids, the range check
// in that slot and the order of g_highlightColorList have to change together.
void SetDialog::InitColorGroup() {
    m_colorGroup = new QButtonGroup(this);
    m_colorGroup->setObjectName(QStringLiteral("colorGroup"));
    m_colorGroup->setExclusive(true);
    m_colorGroup->addButton(ui->RedRadioButton, 11);
    m_colorGroup->addButton(ui->BlueRadioButton, 12);
    m_colorGroup->addButton(ui->GreenRadioButton, 13);
    m_colorGroup->addButton(ui->OrangeRadioButton, 14);
    // idClicked reports clicks and not setChecked, so this first check runs no slot and leaves
    // m_editLightColor as it was.
    ui->RedRadioButton->setChecked(true);
    connect(m_colorGroup, &QButtonGroup::idClicked, this, &SetDialog::on_ColorRadioClicked);
}

// Scales a percentage to an alpha byte and puts its two hex digits before the colour. With trans
// 50 the product is about 127.5, cut to 127, giving "7f"; with 4 it is 10, and the zero padding
// gives "0a", without which the text would be a digit short.
QString SetDialog::PreviewColorText(int colorIndex, int trans) {
    const int alpha = static_cast<int>(std::trunc(trans * 2.55));
    return QStringLiteral("#%1%2")
        .arg(alpha, 2, 16, QLatin1Char('0'))
        .arg(g_highlightColorList.at(ColorIndex(colorIndex)));
}

void SetDialog::on_ColorRadioClicked(int id) {
    if (id < 11 || id > 14) return;
    m_editLightColor = id - 11;
    ShowColorSelection();
}

void SetDialog::ShowColorSelection() {
    const int index = ColorIndex(m_editLightColor);
    ui->checkLabel->setStyleSheet(index == 3
                                      ? QStringLiteral("background-image: url(:/watermark/images/img_color_sel_black.png);")
                                      : QStringLiteral("background-image: url(:/watermark/images/img_color_sel_white.png);"));
    // The tick moves 34 pixels for each colour, so index 3 puts it at x = 102.
    ui->checkLabel->move(34 * index, 0);
    ui->hightLightLabel->setStyleSheet(QStringLiteral("background:") + PreviewColorText(index, m_editLightTrans) +
                                       QStringLiteral("; border-radius:15px;"));
}

void SetDialog::on_transChanged(int value) {
    m_editLightTrans = value;
    // Only the "%1" is replaced; the last percent sign stays, so 40 shows as "40%".
    ui->transLabel->setText(QStringLiteral("%1%").arg(value));
    ui->hightLightLabel->setStyleSheet(QStringLiteral("background:") + PreviewColorText(m_editLightColor, value) +
                                       QStringLiteral("; border-radius:15px;"));
}

void SetDialog::on_hasHighlightChanged(bool isHighlight) {
    m_editUseHighlight = isHighlight;
    ShowHighlightEnabled();
}

void SetDialog::ShowHighlightEnabled() {
    if (m_editUseHighlight) {
        ui->highlightMaskWidget->setFixedWidth(0);
        ui->hightLightLabel->show();
        ui->checkLabel->show();
    } else {
        // The mask lies over the colour buttons and the slider and takes
        // their clicks.
        ui->highlightMaskWidget->setFixedWidth(310);
        // Raised above its siblings, since a mask below the controls would let their clicks
        // through.
        ui->highlightMaskWidget->raise();
        ui->hightLightLabel->hide();
        ui->checkLabel->hide();
    }
}

// Finds out by creating a file and removing it again. If "test.txt" is taken it tries "test1.txt"
// up to "test1000.txt", and reports false when all of them exist.
bool SetDialog::IsFolderWritable(const QString& folder) {
    const QDir dir(folder);
    QString name = dir.filePath(QStringLiteral("test.txt"));
    // exists() follows links and is false for a link whose target is gone, so links are asked for
    // separately.
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n) {
        if (n > 1000) return false;
        name = dir.filePath(QStringLiteral("test%1.txt").arg(n));
    }
    QFile probe(name);
    // NewOnly: created by this call or not at all, so a file that appeared
    // meanwhile is never opened.
    if (!probe.open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::NewOnly)) return false;
    probe.close();
    probe.remove();
    return true;
}

// The choice is taken over only after the writing test passes. A cancelled chooser returns an
// empty text, and it and a refused folder both leave the line edit and m_chosenVideoPath
// unchanged.
void SetDialog::on_changeVideoDir() {
    const QString folder = QFileDialog::getExistingDirectory(this, QString::fromUtf8("选择文件夹"), m_chosenVideoPath,
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return;
    if (!IsFolderWritable(folder)) {
        LogInfo("lumo - %s() folder not writable dir=%s", LOG_FN, QStringToAnsi(folder).c_str());
        GetChangeDirErrorDialog(this)->exec();
        return;
    }
    ui->videosLineEdit->setText(folder);
    // setText leaves the cursor at the end, which would scroll a long path to its tail; this
    // brings its beginning into view.
    ui->videosLineEdit->setCursorPosition(1);
    ui->videosLineEdit->setToolTip(folder);
    m_chosenVideoPath = folder;
}
