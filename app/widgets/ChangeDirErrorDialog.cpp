/*
 * Turns the form of the delete tip into a message with one button: the constructor hides the
 * cancel button, puts in its own text and registers the dialog as the shared instance.
 */
#include "app/widgets/ChangeDirErrorDialog.h"

#include "app/widgets/Ui_DeleteTipWidget.h"
#include "app/widgets/WidgetsResources.h"

namespace {
ChangeDirErrorDialog* g_pChangeDirErrorDialog = nullptr;
}  // namespace

ChangeDirErrorDialog::ChangeDirErrorDialog(QWidget* parent) : FramelessDialog(parent), ui(new Ui_DeleteTipWidget) {
    InitWidgetsResources();
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kNoShadow);
    SetDragArea(DragArea::Anywhere);
    g_pChangeDirErrorDialog = this;
    ui->CancelButton->hide();
    ui->label_3->setText(QString::fromUtf8("您没有权限在此位置保存目录，请重新选择"));
    connect(ui->EnsureButton, &QPushButton::clicked, this, &QDialog::close);
}

ChangeDirErrorDialog::~ChangeDirErrorDialog() {
    // Another instance may have registered itself since; its pointer must survive this destructor.
    if (g_pChangeDirErrorDialog == this) g_pChangeDirErrorDialog = nullptr;
    delete ui;
}

ChangeDirErrorDialog* GetChangeDirErrorDialog(QWidget* parent) {
    // The constructor stores the pointer, so the result of new is not needed here.
    if (!g_pChangeDirErrorDialog) new ChangeDirErrorDialog(parent);
    return g_pChangeDirErrorDialog;
}
