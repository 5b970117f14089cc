/*
 * Puts the shared confirm form into a frameless dialog; the confirm button is left unconnected
 * here, for derived notices to use through ui.
 */
#include "app/widgets/SmallNotices.h"

#include <QPushButton>

LmConfirmNotice::LmConfirmNotice(QWidget* parent) : FramelessDialog(parent), ui(new Ui_DeleteTipWidget) {
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kNoShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
}

LmConfirmNotice::~LmConfirmNotice() { delete ui; }
