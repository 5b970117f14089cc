/*
 * Fills the form with a path and a title, and on close takes the mask away before the dialog
 * itself. The form is owned and deleted here; the mask is borrowed, may be null and has to outlive
 * the dialog.
 */
#include "app/files/OutputDilaog.h"

#include <QFontMetrics>

#include "app/files/FilesResources.h"
#include "app/files/Ui_outputLocationDialog.h"
#include "app/widgets/MaskPort.h"

namespace {
constexpr int kPathWidth = 335;
}

OutputDilaog::OutputDilaog(QWidget* parent, IMaskPort* mask)
    : FramelessDialog(parent), ui(new Ui_outputLocationDialog), m_mask(mask) {
    InitFilesResources();
    ui->setupUi(this);
    SetPanel(ui->shadowWidget, 5, kWindowShadow);
    SetDragArea(DragArea::Panel);
    setWindowModality(Qt::WindowModal);
    connect(ui->closeButton, &QPushButton::clicked, this, &OutputDilaog::on_closePathDialog, Qt::UniqueConnection);
}

OutputDilaog::~OutputDilaog() { delete ui; }

void OutputDilaog::setPath(const QString& path) {
    QFont font;
    font.setPixelSize(16);
    ui->videosLineEdit->setText(QFontMetrics(font).elidedText(path, Qt::ElideRight, kPathWidth));
    // setText leaves the cursor at the end; moving it to the front keeps the start of the path in
    // view.
    ui->videosLineEdit->setCursorPosition(1);
    ui->videosLineEdit->setToolTip(path);
}

void OutputDilaog::setTitle(const QString& title) { ui->aboutLabel->setText(title); }

void OutputDilaog::on_closePathDialog() {
    if (m_mask) m_mask->HideMaskWidget();
    close();
}
