#include "app/shell/RecordErrorDialog.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "app/widgets/Ui_DeleteTipWidget.h"
#include "app/widgets/TranslucentFrame.h"

namespace {
RecordErrorDialog* g_pRecordErrorDialog = nullptr;
}

RecordErrorDialog* GetRecordErrorDialog(QWidget* parent) {
    if (!g_pRecordErrorDialog) new RecordErrorDialog(parent);
    return g_pRecordErrorDialog;
}

RecordErrorDialog::RecordErrorDialog(QWidget* parent) : QDialog(parent), ui(new Ui_DeleteTipWidget) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    UseTranslucentFrame(this, ui->widget, 4);
    g_pRecordErrorDialog = this;
    m_bFolderMissing = false;
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &RecordErrorDialog::on_EnsureRecord, Qt::UniqueConnection);
}

RecordErrorDialog::~RecordErrorDialog() {
    // The main window's children go with it; a later request makes a new notice.
    if (g_pRecordErrorDialog == this) g_pRecordErrorDialog = nullptr;
    delete ui;
}

void RecordErrorDialog::SetErrorType(bool folderMissing) {
    m_bFolderMissing = folderMissing;
    ui->CancelButton->hide();
    if (folderMissing) {
        ui->label_3->setText(QString::fromUtf8("输出位置不存在，请先设置输出位置"));
        ui->label_4->setText(QString());
    } else {
        ui->label_3->setText(QString::fromUtf8("你的设备暂不支持原画画质,请更新显卡"));
        ui->label_4->setText(QString::fromUtf8("驱动后再试"));
    }
}

void RecordErrorDialog::on_EnsureRecord() { close(); }

void RecordErrorDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
    }
}

void RecordErrorDialog::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::LeftButton) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
    }
}

void RecordErrorDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}
