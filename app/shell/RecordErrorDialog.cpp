/*
 * Shows the notice for a refused or ended recording in one reused dialog whose two labels take the
 * text. GetRecordErrorDialog() hands out the instance, and SetErrorKind() has to run before the
 * dialog is shown, since the constructor leaves the labels as the form set them. SetErrorType() is
 * a two-way shortcut into the same path.
 */
#include "app/shell/RecordErrorDialog.h"

#include "app/widgets/Ui_DeleteTipWidget.h"

namespace {
RecordErrorDialog* g_pRecordErrorDialog = nullptr;
}

RecordErrorDialog* GetRecordErrorDialog(QWidget* parent) {
    // The result of new is not stored here because the constructor enters itself in
    // g_pRecordErrorDialog. The parent counts only when a dialog is made.
    if (!g_pRecordErrorDialog) new RecordErrorDialog(parent);
    return g_pRecordErrorDialog;
}

RecordErrorDialog::RecordErrorDialog(QWidget* parent) : FramelessDialog(parent), ui(new Ui_DeleteTipWidget) {
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kNoShadow);
    SetDragArea(DragArea::Anywhere);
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
    SetErrorKind(folderMissing ? RECORD_ERROR_FOLDER_MISSING : RECORD_ERROR_QUALITY);
}

void RecordErrorDialog::SetErrorKind(int kind) {
    static const struct {
        int kind;
        const char* first;
        const char* second;
    } kTexts[] = {
        {RECORD_ERROR_QUALITY, "你的设备暂不支持原画画质,请更新显卡", "驱动后再试"},
        {RECORD_ERROR_FOLDER_MISSING, "输出位置不存在，请先设置输出位置", ""},
        {RECORD_ERROR_START_FAILED, "录制启动失败，请检查输出位置是否可写", "以及磁盘空间是否充足后再试"},
        {RECORD_ERROR_WRITE_FAILED, "录制文件写入失败，录制已结束", "请检查磁盘空间，已录制的内容已保存"},
        {RECORD_ERROR_NEXT_FILE, "无法创建新的录制文件，录制已结束", "请检查输出位置，已录制的内容已保存"},
        {RECORD_ERROR_NOTHING_SAVED, "录制文件写入失败，录制已结束", "请检查磁盘空间，本次录制没有保存任何内容"},
    };
    // An enum value serves as a table index here, so the failed-start entry must stay at index 2.
    // Kind 4 ends with row 4; kind 9 matches nothing and stays at row 2.
    int row = RECORD_ERROR_START_FAILED;
    for (int i = 0; i < static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])); ++i) {
        if (kTexts[i].kind == kind) row = i;
    }
    m_iKind = kTexts[row].kind;
    m_bFolderMissing = m_iKind == RECORD_ERROR_FOLDER_MISSING;
    ui->CancelButton->hide();
    ui->label_3->setText(QString::fromUtf8(kTexts[row].first));
    ui->label_4->setText(QString::fromUtf8(kTexts[row].second));
}

void RecordErrorDialog::on_EnsureRecord() { close(); }
