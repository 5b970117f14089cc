#include "app/files/InfoListWidget.h"

#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/widgets/DeleteTipDialog.h"
#include "app/widgets/TranslucentFrame.h"

namespace {
InfoListWidget* g_pInfoListWidget = nullptr;
constexpr int kStateRole = Qt::UserRole + 1;
}  // namespace

InfoListWidget* InfoListWidget::GetInstance() { return g_pInfoListWidget; }

InfoListWidget::InfoListWidget(QWidget* mainWindow) : QWidget(mainWindow) {
    g_pInfoListWidget = this;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    resize(640, 470);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(50, 50, 540, 370);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    UseTranslucentFrame(this, body, 5);
    m_pLocalList = new QListWidget(body);
    m_pLocalList->setGeometry(10, 40, 520, 320);
    m_pUploadList = new QListWidget(body);
    m_pUploadList->setGeometry(10, 40, 520, 320);
    m_pUploadList->hide();
    if (mainWindow) {
        connect(mainWindow, SIGNAL(InfoListRefresh()), this, SLOT(ReloadLocalVideos()), Qt::UniqueConnection);
    }
}

InfoListWidget::~InfoListWidget() {
    if (g_pInfoListWidget == this) g_pInfoListWidget = nullptr;
}

void InfoListWidget::SetVideoDir(const QString& folder) { m_videoDir = folder; }

void InfoListWidget::ClearLocalList() {
    while (m_pLocalList->count() > 0) delete m_pLocalList->takeItem(0);
}

int InfoListWidget::LocalCount() const { return m_pLocalList->count(); }

int InfoListWidget::UploadCount() const { return m_pUploadList->count(); }

bool InfoListWidget::IsUploading() const {
    for (int i = 0; i < m_pUploadList->count(); ++i) {
        if (m_pUploadList->item(i)->data(kStateRole).toInt() == 1) return true;
    }
    return false;
}

void InfoListWidget::StopAllUploads() {
    for (int i = 0; i < m_pUploadList->count(); ++i) {
        QListWidgetItem* row = m_pUploadList->item(i);
        if (row->data(kStateRole).toInt() == 1) row->setData(kStateRole, 6);
    }
}

int InfoListWidget::UploadState(int row) const {
    QListWidgetItem* item = m_pUploadList->item(row);
    return item ? item->data(kStateRole).toInt() : -1;
}

QString InfoListWidget::LocalPath(int row) const {
    auto* item = static_cast<MyQListWidgetItem*>(m_pLocalList->item(row));
    return item ? item->path : QString();
}

void InfoListWidget::AddUploadItem(UploadListItemInfo info) {
    auto* row = new QListWidgetItem(info.displayName);
    row->setData(kStateRole, info.state);
    m_pUploadList->insertItem(0, row);
}

void InfoListWidget::AddLocalVideoItem(QString path, QString durationText, QString sizeText, int64_t size) {
    auto* row = new MyQListWidgetItem;
    row->path = path;
    row->byteSize = size;
    row->setText(path.section('/', -1) + QStringLiteral("  ") + durationText + QStringLiteral("  ") + sizeText);
    m_pLocalList->insertItem(0, row);
}

void InfoListWidget::SelectNewestItem() {
    for (int i = 0; i < m_pLocalList->count(); ++i) {
        m_pLocalList->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
    }
    m_pLocalList->scrollToTop();
}

void InfoListWidget::ScrollByWheel(QWheelEvent* event) {
    QListWidget* list = m_pUploadList->isVisible() ? m_pUploadList : m_pLocalList;
    if (!list->rect().contains(list->mapFromGlobal(event->globalPos()))) return;
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->value() - event->angleDelta().y() * 3 / 100);
}

void InfoListWidget::ReloadLocalVideos() {
    ClearLocalList();
    emit RefreshListReAddLocalVideo();
}

void InfoListWidget::ShowDeleteTipDialog(int kind, bool cancelVisible, int count) {
    if (!m_pDeleteTipDialog) m_pDeleteTipDialog = new DeleteTipDialog(this);
    m_pDeleteTipDialog->setCancelVisible(cancelVisible);
    m_pDeleteTipDialog->setTipType(kind, count);
    m_pDeleteTipDialog->show();
}

void InfoListWidget::DeleteCurrentLocalVideo() {
    auto* row = static_cast<MyQListWidgetItem*>(m_pLocalList->currentItem());
    if (!row) return;
    QFile::remove(row->path);
    delete row;
}

void InfoListWidget::DeleteCheckedLocalVideos() {
    for (int i = m_pLocalList->count() - 1; i >= 0; --i) {
        auto* row = static_cast<MyQListWidgetItem*>(m_pLocalList->item(i));
        if (row->checkState() != Qt::Checked) continue;
        QFile::remove(row->path);
        delete row;
    }
}

void InfoListWidget::RemoveCurrentLocalRow() { delete m_pLocalList->currentItem(); }

void InfoListWidget::DeleteCheckedUploads() {
    for (int i = m_pUploadList->count() - 1; i >= 0; --i) {
        if (m_pUploadList->item(i)->checkState() == Qt::Checked) delete m_pUploadList->item(i);
    }
}

void InfoListWidget::SetDeleteButtonEnabled(bool enabled) { m_bDeleteEnabled = enabled; }
