#include "app/widgets/SmallNotices.h"

#include <QPushButton>

#include "app/shell/RECMainWindow.h"

LmConfirmNotice::LmConfirmNotice(QWidget* parent) : FramelessDialog(parent), ui(new Ui_DeleteTipWidget) {
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kNoShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
}

LmConfirmNotice::~LmConfirmNotice() { delete ui; }

HotkeyResetDialog::HotkeyResetDialog(QWidget* parent) : LmConfirmNotice(parent) {
    ui->label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    ui->label_4->setText(QString::fromUtf8("快捷键已被其他程序占用"));
    ui->CancelButton->setText(QString::fromUtf8("关闭"));
    ui->EnsureButton->setText(QString::fromUtf8("前往设置"));
    ui->CancelButton->setMaximumSize(72, 26);
    ui->EnsureButton->setMaximumSize(72, 26);
    ui->CancelButton->setGeometry(240, 80, 72, 26);
    ui->EnsureButton->setGeometry(320, 80, 72, 26);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &HotkeyResetDialog::on_GoSettings, Qt::UniqueConnection);
}

void HotkeyResetDialog::setTipText(const QString& text) { ui->label_3->setText(text); }

QString HotkeyResetDialog::tipText() const { return ui->label_3->text(); }

void HotkeyResetDialog::on_GoSettings() {
    if (RECMainWindow* mainWindow = GetRECMainWindow()) {
        mainWindow->OpenHotkeySettings();
    } else {
        close();
    }
}
