/*
 * Fills one dialog with the text of a tip kind and, on confirmation, runs the action of that kind
 * on the recordings list. setTipType stores the kind and on_Ensure reads it at the click, so it
 * must be called before the dialog is shown. The list is looked up only at the click, and without
 * one the dialog just closes.
 */
#include "app/files/DeleteTipDialog.h"

#include <QFontMetrics>
#include <QLabel>

#include "app/files/InfoListWidget.h"
#include "app/widgets/Ui_DeleteTipWidget.h"
#include "app/widgets/WidgetsResources.h"

namespace {

// The two lines of each kind; a null entry is filled from the count.
struct TipLines {
    const char* first;
    const char* second;
};
// Kind k uses row k - 1, so rows must keep the order of the kinds, and a new kind needs a row, a
// higher kLastKind and, if it acts, a case in on_Ensure.
const TipLines kTipLines[DeleteTipDialog::kLastKind] = {
    {"删除该文件时，本地资源将一同被删除，", "是否确认删除?"},
    {"删除该文件时，本地资源将一同被删除，", "是否确认删除?"},
    {"该文件已被删除或更改，无法预览", ""},
    {"输出位置不存在，请重新设置", ""},
    {"输出位置不存在，请重新设置", ""},
    {"该文件已被删除，无法删除", ""},
    {"该文件已被删除，无法重命名", ""},
    {"上传文件超过最大限制2G，请重新选择文件", "再进行上传"},
    {nullptr, ""},
    {nullptr, "并删除"},
    {"上传文件超过最大数量10，请重新选择文件", ""},
    {"该文件正在上传中，请先等待上传完成", ""},
    {"该文件已被删除，无法上传", ""},
};

}  // namespace

DeleteTipDialog::DeleteTipDialog(QWidget* parent) : FramelessDialog(parent), ui(new Ui_DeleteTipWidget) {
    InitWidgetsResources();
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    setWindowModality(Qt::WindowModal);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &DeleteTipDialog::on_Ensure);
}

DeleteTipDialog::~DeleteTipDialog() { delete ui; }

void DeleteTipDialog::setCancelVisible(bool visible) { ui->CancelButton->setVisible(visible); }

void DeleteTipDialog::setTipType(int kind, int count) {
    m_iTipType = kind;
    const QString deleteRecords =
        QString::fromUtf8("是否删除选中") + QString::number(count) + QString::fromUtf8("条记录");
    const QString stopUploads = QString::fromUtf8("存在") + QString::number(count) +
                                QString::fromUtf8("条未上传完成的视频，是否停止上传");
    // The kind is stored already, so one out of range keeps the old lines and reaches the default
    // case of on_Ensure.
    if (kind < kFirstKind || kind > kLastKind) return;
    const TipLines& lines = kTipLines[kind - 1];
    QString first;
    if (lines.first) {
        first = QString::fromUtf8(lines.first);
    } else {
        first = kind == 9 ? deleteRecords : stopUploads;
    }
    SetLine(ui->label_3, first);
    SetLine(ui->label_4, QString::fromUtf8(lines.second));
}

void DeleteTipDialog::SetLine(QLabel* line, const QString& text) {
    // The form's width fits the texts in "微软雅黑"; a fallback font may
    // set a line a few pixels wider, which may then use the panel's margin.
    const int wanted = QFontMetrics(line->font()).horizontalAdvance(text);
    // Clamps the width: 300 becomes 321, 340 stays, 400 becomes 352.
    line->resize(qBound(kLineWidth, wanted, kLineMaxWidth), line->height());
    line->setText(text);
}

void DeleteTipDialog::on_Ensure() {
    if (InfoListWidget* list = InfoListWidget::GetInstance()) {
        switch (m_iTipType) {
        case 1:
            list->DeleteCurrentLocalVideo();
            break;
        case 2:
            list->DeleteCheckedLocalVideos();
            break;
        // These three tips say that the file is gone, so only its row is removed.
        case 3:
        case 6:
        case 7:
            list->RemoveCurrentLocalRow();
            break;
        case 9:
        case 10:
            list->DeleteCheckedUploads();
            list->SetDeleteButtonEnabled(false);
            break;
        default:
            break;
        }
    }
    close();
}
