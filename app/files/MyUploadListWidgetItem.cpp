/*
 * Shows one upload as a list row and turns clicks on its operation button into calls on
 * YunUploadMgr. InitItem copies the entry's data onto the button, and from then on the button is
 * the working record: the click handler reads the state, path and uuid from it. The uuid ties
 * together the button, the panel's maps, the manager's task and the stored upload record, so it
 * stays the same through pauses and renames. RenameVideo updates the label, the button and the
 * stored record when the local file gets a new name.
 */
#include "app/files/MyUploadListWidgetItem.h"

#include <QCheckBox>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/files/InfoListWidget.h"
#include "app/files/ListRowParts.h"
#include "app/files/YunUploadMgr.h"
#include "app/widgets/MyPushButton.h"

namespace {

const char kIdleNameSheet[] = "QLabel{color:#cccccc;padding-bottom:2px;} QLabel:hover{color: #009fdf;}";
const char kCheckedNameSheet[] = "QLabel{color:#009fdf;padding-bottom:2px;}";

// Finished and waiting uploads are grey and failed ones red; running, paused and unknown states
// share the default green.
QString ProgressSheet(int state) {
    switch (state) {
    case kUploadDone:
    case kUploadWaiting:
        return QStringLiteral("color: #999999;");
    case kUploadFailed:
        return QStringLiteral("color: #ff3c3c;");
    default:
        return QStringLiteral("color: #01b900;");
    }
}

}  // namespace

// The item has no QObject parent, since the list that holds it is its owner.
MyUploadListWidgetItem::MyUploadListWidgetItem(QListWidget* view, int type)
    : QObject(nullptr), QListWidgetItem(view, type) {}

MyUploadListWidgetItem::~MyUploadListWidgetItem() = default;

void MyUploadListWidgetItem::InitItem(QListWidget* list, UploadListItemInfo info,
                                      QMap<QString, QLabel*>& progressLabels,
                                      QMap<QString, MyPushButton*>& operationButtons) {
    setSizeHint(QSize(0, 37));
    const QFont font = ListRowFont();
    auto* rowWidget = new QWidget(list);
    rowWidget->setStyleSheet(QStringLiteral("background:transparent;"));
    QHBoxLayout* content = NewListRowContent();
    m_videoName = info.videoName;

    QCheckBox* checkBox = NewListRowCheckBox(rowWidget, QStringLiteral("uploadCheckBox"));
    checkBox->setToolTip(info.videoName);
    connect(checkBox, &QCheckBox::stateChanged, this, &MyUploadListWidgetItem::on_CheckboxStateChaged,
            Qt::UniqueConnection);
    content->addWidget(checkBox);

    m_nameLabel = new QLabel(info.videoName, rowWidget);
    m_nameLabel->setObjectName(QStringLiteral("uploadVideoTime"));
    m_nameLabel->setFont(font);
    m_nameLabel->setFixedWidth(265);
    m_nameLabel->setCursor(Qt::PointingHandCursor);
    m_nameLabel->setStyleSheet(QString::fromLatin1(kIdleNameSheet));
    content->addWidget(m_nameLabel);

    auto* sizeLabel = new QLabel(info.videoSize, rowWidget);
    sizeLabel->setObjectName(QStringLiteral("uploadVideoTime"));
    sizeLabel->setFont(font);
    sizeLabel->setFixedWidth(60);
    sizeLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    content->addWidget(sizeLabel);

    m_progressLabel = new QLabel(info.progressText, rowWidget);
    m_progressLabel->setObjectName(QStringLiteral("uploadProgress"));
    m_progressLabel->setFont(font);
    m_progressLabel->setFixedWidth(80);
    m_progressLabel->setStyleSheet(ProgressSheet(info.uploadState));
    content->addWidget(m_progressLabel);

    m_operationButton = new MyPushButton(rowWidget);
    m_operationButton->setObjectName(QStringLiteral("uploadOperationButton"));
    m_operationButton->setFont(font);
    // A stored waiting upload shows no text until the manager reports it.
    m_operationButton->setText(info.operationText == QString::fromUtf8("开始") ? QString() : info.operationText);
    m_operationButton->setFixedWidth(58);
    m_operationButton->setCursor(Qt::PointingHandCursor);
    m_operationButton->setStyleSheet(
        QStringLiteral("QPushButton{color: #cccccc;border:none;background:transparent;} "
                       "QPushButton:hover{color: #009fdf;}"));
    // These values are what a later click works with: on_OperationButtonClicked and
    // StartUploadTask take their data from the button, not from the entry, which is gone once
    // InitItem returns.
    m_operationButton->setVideoName(info.videoName);
    m_operationButton->setVideoSize(info.videoSize);
    m_operationButton->setVideoPath(info.videoPath);
    m_operationButton->setYunUrl(info.yunUrl);
    m_operationButton->setVideoByteSize(info.videoByteSize);
    m_operationButton->setVideoUuid(info.videoUuid);
    m_operationButton->setUploadState(info.uploadState);
    m_operationButton->setPathId(info.pathId);
    m_operationButton->setParams(info.params);
    m_operationButton->setUploadDir(info.uploadDir);
    content->addWidget(m_operationButton);

    // A finished upload expects no more progress, so it stays out of the maps. The maps hold plain
    // pointers to children of the row widget, so an entry must not be used after that widget is
    // deleted. Inserting a uuid that is already present replaces its earlier pointer.
    if (info.uploadState != kUploadDone) {
        progressLabels.insert(info.videoUuid, m_progressLabel);
        operationButtons.insert(info.videoUuid, m_operationButton);
    }
    // RenameVideo finds the stored record by this uuid.
    m_videoUuid = info.videoUuid;
    connect(m_operationButton, &QPushButton::clicked, this, &MyUploadListWidgetItem::on_OperationButtonClicked);

    FinishListRow(rowWidget, content);
    list->setItemWidget(this, rowWidget);
}

// Values other than 0 and 2 are ignored. Setting the box runs on_CheckboxStateChaged only if its
// state differs, so m_checkState is also written directly to cover a missing or unchanged box.
void MyUploadListWidgetItem::SetCheckState(QListWidget* list, int state) {
    if (state != Qt::Unchecked && state != Qt::Checked) return;
    QWidget* row = list ? list->itemWidget(this) : nullptr;
    auto* box = row ? row->findChild<QCheckBox*>(QStringLiteral("uploadCheckBox")) : nullptr;
    if (box) box->setCheckState(static_cast<Qt::CheckState>(state));
    m_checkState = state;
}

// The button holds the path as an 8-bit string in the local code page, so it is converted here.
// Before InitItem there is no button and the result is empty.
QString MyUploadListWidgetItem::GetVideoPath() const {
    return m_operationButton ? AnsiToQString(m_operationButton->getVideoPath()) : QString();
}

bool MyUploadListWidgetItem::IsLocalFileExist(const std::string& path) { return QFile::exists(AnsiToQString(path)); }

// The state stored on the button decides what the click means, so whoever changes the state must
// update the button along with its text. A state without a case, such as kUploadUnknown, makes the
// click do nothing.
void MyUploadListWidgetItem::on_OperationButtonClicked() {
    auto* button = qobject_cast<MyPushButton*>(sender());
    if (!button) return;
    const std::string uuid = button->getVideoUuid().toStdString();
    YunUploadMgr* mgr = YunUploadMgr::GetInstance();
    switch (button->getUploadState()) {
    case kUploadRunning:
        // The manager is told first; then text and state change together, so that the next click
        // takes the resume branch.
        mgr->SetTaskState(uuid, kUploadPaused);
        button->setText(QString::fromUtf8("继续"));
        button->setUploadState(kUploadPaused);
        break;
    case kUploadPaused:
    case kUploadFailed:
    case kUploadWaiting:
        // The file may have been moved or deleted since the upload was listed. In that case only
        // the tip appears: the button keeps its state and text, and no other upload is paused.
        if (!IsLocalFileExist(button->getVideoPath())) {
            if (InfoListWidget* list = InfoListWidget::GetInstance()) list->ShowDeleteTipDialog(13, false, 0);
            break;
        }
        // The upload that gives way stays paused: the clicked one runs
        // instead, whatever else waits.
        mgr->SetUploadingTaskState(uuid, kUploadPaused, true);
        // Runs after the call that makes the current upload give way, so the clicked one is not
        // handed over while the other still holds its place.
        StartUploadTask(button);
        break;
    case kUploadDone:
        // A finished row has nothing left to transfer, so the click shows the folder it was
        // uploaded to.
        if (InfoListWidget* list = InfoListWidget::GetInstance()) list->ShowUploadDirPath(button->getUploadDir());
        break;
    default:
        break;
    }
}

// Text and state are set before AddTask, so whatever a report during that call changes on the
// button is not overwritten here.
void MyUploadListWidgetItem::StartUploadTask(MyPushButton* button) {
    button->setText(QString::fromUtf8("暂停"));
    button->setUploadState(kUploadRunning);
    const std::string uuid = button->getVideoUuid().toStdString();
    // The key is built from the uuid and not the file name, so renaming the local file does not
    // change where the upload goes. A yunUrl of "videos/u1" and a uuid of "ab12" give
    // "videos/u1/ab12.mp4".
    const std::string objectKey = button->getYunUrl() + "/" + uuid + ".mp4";
    LogInfo("lumo - %s videoUuid=%s", LOG_FN, uuid.c_str());
    YunUploadMgr::GetInstance()->AddTask(button->getVideoPath(), uuid, objectKey, button->getVideoByteSize());
}

// The name is the last path section without its last extension: "D:/rec/new.name.mp4" gives
// "new.name". newPath needs forward slashes for this. The label and button are updated before the
// record is written, so they show the new name even when the result is false.
bool MyUploadListWidgetItem::RenameVideo(const QString& newPath) {
    m_videoName = newPath.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, -2);
    if (m_nameLabel) m_nameLabel->setText(m_videoName);
    if (m_operationButton) {
        m_operationButton->setVideoName(m_videoName);
        m_operationButton->setVideoPath(QStringToAnsi(newPath));
    }
    // Empty fields keep their stored values: only the path changes.
    return UploadFilesJson::Instance().WriteJson(m_videoUuid, newPath, QString(), QString(), QString(), QString(),
                                                 QString(), QString(), QString(), CUserInfo::Instance().GetUserId());
}

// The new state is stored before the panel is told, so a panel that asks GetCheckState during the
// call gets the current value.
void MyUploadListWidgetItem::on_CheckboxStateChaged(int state) {
    m_checkState = state;
    if (InfoListWidget* list = InfoListWidget::GetInstance()) list->OnUploadItemCheckChanged(state);
    if (!m_nameLabel) return;
    if (state == Qt::Checked) {
        m_nameLabel->setStyleSheet(QString::fromLatin1(kCheckedNameSheet));
    } else if (state == Qt::Unchecked) {
        m_nameLabel->setStyleSheet(QString::fromLatin1(kIdleNameSheet));
    }
}
