// The main window's menus with their open guards, the tray icon and its menu,
// the user's name and head picture in the title bar, the update check, the
// 50 ms housekeeping timer and the two settings the window keeps itself.

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>
#include <QWidgetAction>

#include "app/core/FolderHelpers.h"
#include "app/core/Log.h"
#include "app/core/RtmpInfoJson.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/widgets/LmTipDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/HeadPicture.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/UpdateCheck.h"
#include "app/shell/UpdateDialog.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/core/AutoTimer.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/CheckUpdateDialog.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WindowStacking.h"
#include "common/AddressForLog.h"
#include "common/ZnSignalStack.h"
#include "platform/text/GbkCodec.h"

namespace {

// The recording-area frame's flash level after a screenshot, by count / 2.
const int kShotFlashLevels[12] = {0, 85, 170, 255, 255, 170, 85, 0, 85, 170, 255, 255};
// Two ticks for each of the 12 levels. At 50 ms a tick the flash lasts 24 * 50 = 1200 ms.
constexpr int kShotFlashTicks = 24;
// A file-name part made of outside text (user id, the end of a URL): path
// separators and characters file systems refuse become '_'.
QString SafeFileNamePart(QString text) {
    // Each refused character is replaced one for one, so the length stays the same: "u1_a?b.png"
    // becomes "u1_a_b.png".
    for (QChar& c : text) {
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || c.unicode() < 0x20) {
            c = '_';
        }
    }
    // A name of just "." or ".." holds no refused character but means a directory, so its dots are
    // replaced too.
    if (text == QLatin1String(".") || text == QLatin1String("..")) text.fill('_');
    return text;
}

// Same size, centred over the frame (integer halves).
void CentreDialog(QWidget* dialog, const QRect& frame) {
    // For example, a dialog 300 wide over a frame at x 100 and 800 wide goes to 100 + (800 - 300)
    // / 2 = 350.
    dialog->move(frame.x() + (frame.width() - dialog->width()) / 2, frame.y() + (frame.height() - dialog->height()) / 2);
}

}  // namespace

QStringList RECMainWindow::RecordMenuEntries(const QSize& screen) { return WindowMenus::RecordMenuEntries(screen); }

// Maps the ticks left to a level. Counts above 23 are held at 23, so the index never passes 11,
// and negative counts give 0. As the count runs down the table is read backwards: count 23 gives
// entry 11 (255), count 15 entry 7 (0), count 9 entry 4 (255) and count 0 entry 0 (0), which makes
// two pulses.
int RECMainWindow::ShotFlashLevel(int count) {
    if (count < 0) return 0;
    return kShotFlashLevels[qMin(count, kShotFlashTicks - 1) / 2];
}

// The signals are connected only when Build() returns true. A connection made twice would run its
// slot twice for one click, so this must not be repeated for the same menus_.
void RECMainWindow::InitMenus() {
    if (!menus_->Build(screen_rect_, hide_mini_widget_, !streaming_address_.isEmpty())) return;
    connect(menus_, &WindowMenus::settingsChosen, this, &RECMainWindow::on_openSetDialog);
    connect(menus_, &WindowMenus::updateCheckChosen, this, &RECMainWindow::on_CheckUpdate);
    connect(menus_, &WindowMenus::aboutChosen, this, &RECMainWindow::on_aboutSoft);
    connect(menus_, &WindowMenus::logoutChosen, this, &RECMainWindow::on_QuitLogin);
    connect(menus_, &WindowMenus::recordAreaChosen, this, &RECMainWindow::OnRecordAreaEntry);
    connect(menus_, &WindowMenus::trayStartChosen, this, &RECMainWindow::on_trayStartRecord);
    connect(menus_, &WindowMenus::trayStopChosen, this, &RECMainWindow::on_trayStopRecord);
    connect(menus_, &WindowMenus::trayStreamChosen, this, &RECMainWindow::on_trayRtmpStream);
    connect(menus_, &WindowMenus::showMainChosen, this, &RECMainWindow::on_trayShowMainFrame);
    connect(menus_, &WindowMenus::trayActivated, this, &RECMainWindow::on_trayIconAction);
    // Asks for the opposite of the present check mark; SetHideMiniWidget then stores the setting
    // and sets the mark itself.
    connect(menus_, &WindowMenus::hideBarChosen, this, [this]() { SetHideMiniWidget(!menus_->HideBarChecked()); });
    connect(menus_, &WindowMenus::userMenuShown, this, [this](bool shown) {
        ui->arrowLabel->setStyleSheet(
            shown ? QStringLiteral("border-image: url(:/title_bar/images/titlebar_icon_mine_packup.png);")
                  : QStringLiteral("border-image: url(:/title_bar/images/titlebar_icon_mine_unfold.png);"));
    });
    connect(menus_, &WindowMenus::recordMenuShown, this, [this](bool shown) {
        ui->recordArrowButton->setStyleSheet(
            shown ? QStringLiteral(
                        "#recordArrowButton{border-image:url(:/record/images/main_icon_recordarea_packup.png);}")
                  : QStringLiteral(
                        "#recordArrowButton{border-image:url(:/record/images/main_icon_recordarea_unfold.png);}"
                        "#recordArrowButton:hover{border-image:url(:/record/images/"
                        "main_icon_recordarea_unfold_hover.png);}"));
    });
}

void RECMainWindow::InitTray() { menus_->BuildTray(); }

// Chooses the area by the entry's own text, so a label changed in the menu must be changed here
// too. The two Chinese labels must match in full, the sizes only by their opening digits, and any
// other text falls through to the last preset.
void RECMainWindow::OnRecordAreaEntry(const QString& entry, const QRect& screen) {
    if (entry == QString::fromUtf8("全屏")) {
        // Starts at 0,0 and stays one row short of the screen's height: a 1920x1080 screen gives
        // 1920x1079.
        SetRecAreaGeometry(QRect(0, 0, screen.width(), screen.height() - 1));
        if (rec_area_widget_) rec_area_widget_->UpdateMarkOverlays();
        ClickRecArea();
    } else if (entry == QString::fromUtf8("自定义框选")) {
        StartAreaSelect();
    } else if (entry.startsWith(QLatin1String("1280"))) {
        // The width is 10 more than the number the entry opens with: 1280 gives 1290, and below
        // 850 gives 860. SetRecAreaPreset keeps the frame's centre where it was.
        SetRecAreaPreset(1290, 730);
    } else if (entry.startsWith(QLatin1String("850"))) {
        SetRecAreaPreset(860, 490);
    } else {
        SetRecAreaPreset(1034, 778);
    }
}

// Opens menus on the mouse press of the watched widgets. The microphone label answers to any
// button, the others to the left one only. The settings and user menus open only while recording
// is stopped; the recording-area menu has no such condition here.
bool RECMainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && watched == static_cast<QObject*>(ui->microCheckLabel)) {
        on_openMicroCheckWidget();
    } else if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const int state = RecordState();
        if (watched == ui->menuPushbutton && state == RECORD_STATE_STOPED) {
            ui->menuPushbutton->setEnabled(true);
            ui->menuPushbutton->setStyleSheet(QStringLiteral(
                "#menuPushbutton{border-image: url(:/title_bar/images/index_icon_more.png);;}"
                "#menuPushbutton:hover{border-image: url(:/title_bar/images/index_icon_more_sel.png);}"));
            // The menu's corner is 33 pixels below the button's top-left corner, in screen
            // coordinates.
            menus_->ExecSetMenu(ui->menuPushbutton->mapToGlobal(QPoint(0, 0)) + QPoint(0, 33));
        } else if (watched == ui->headButton && state == RECORD_STATE_STOPED) {
            menus_->ExecUserMenu(ui->headButton->mapToGlobal(QPoint(0, 0)) + QPoint(0, 33));
        } else if (watched == ui->recordArrowButton) {
            const QWidget* end = ui->endRecordButton;
            const int m = window_margin_;
            // Adds up the window's position, the offsets of the end button and the window margin,
            // so the menu opens under that button rather than under the arrow that was pressed.
            // With the window at x 100, the button at 20 and a margin of 10, x is 100 + 20 + 10 +
            // 9 = 139.
            menus_->ExecRecordMenu(
                QPoint(x() + end->x() + m + 9, y() + ui->titleWidget->height() + end->y() + end->height() + m + 6));
        }
    }
    // The press is not swallowed here: the base class decides, so the widget can still get it
    // after its menu was opened.
    return QMainWindow::eventFilter(watched, event);
}

void RECMainWindow::on_SetMenuTimerUpDate() { menus_->OnSetMenuGuard(); }

void RECMainWindow::on_UsrMenuTimerUpDate() { menus_->OnUsrMenuGuard(); }

void RECMainWindow::on_RecordMenuTimerUpDate() { menus_->OnRecordMenuGuard(); }

// Only a plain click counts; double clicks and the context menu request are ignored. A visible
// main window comes first, then the mini bar, and the main window again if neither is on screen.
void RECMainWindow::on_trayIconAction(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) return;
    if (isVisible()) {
        // A minimised window is still visible to Qt, so this also brings it back from the task
        // bar.
        showNormal();
        raise();
        // Raising the main window can put it above its own dialogs, menus and tips, so these are
        // raised after it.
        RaiseDialogsMenusAndTips();
        activateWindow();
    } else if (mini_record_widget_ && (mini_record_widget_->isVisible() || mini_record_widget_->isMinimized())) {
        // A bar minimised, or collapsed at its edge, shows its body again.
        mini_record_widget_->restoreFromEdge();
        mini_record_widget_->showNormal();
        mini_record_widget_->raise();
        // Comes last, when the bar has its normal size and place again.
        mini_record_widget_->checkDockToEdge();
    } else {
        // Neither window on screen: the click brings the main window back.
        setWindowOpacity(1.0);
        // The opacity is set before the window is shown, so a window left see-through does not
        // appear that way.
        showNormal();
        raise();
        RaiseDialogsMenusAndTips();
        activateWindow();
    }
}

// Unlike the icon's click, this goes through the mini bar when the main window is hidden: the bar
// is restored first and then asked to open the main window.
void RECMainWindow::on_trayShowMainFrame() {
    if (isVisible()) {
        showNormal();
    } else if (mini_record_widget_) {
        mini_record_widget_->restoreFromEdge();
        mini_record_widget_->showNormal();
        mini_record_widget_->openMainWindow();
    }
}

void RECMainWindow::SetRecordMenuDisabled(bool disabled) { menus_->SetRecordEntriesDisabled(disabled); }

void RECMainWindow::ScreenShot() {
    CMp4RecordMgr::Instance()->ScreenShot();
    // Only sets the counter; timerUpDate plays the flash. A second shot during a flash starts it
    // again from the beginning.
    screenshot_flash_count_ = kShotFlashTicks;
}

// Does the periodic work of the window: one step of the flash, the panels, the blinking while a
// recording runs and the frame's move button.
void RECMainWindow::timerUpDate() {
    if (screenshot_flash_count_ > 0) {
        // Counted down before the level is read, so the first level shown is that of 23 and the
        // last that of 0. That last level of 0 clears the flash, after which this block is
        // skipped.
        --screenshot_flash_count_;
        shot_flash_level_ = ShotFlashLevel(screenshot_flash_count_);
        if (rec_area_widget_) rec_area_widget_->SetFlashAlpha(shot_flash_level_);
    }

    panels_->Tick();

    // A paused recording does not blink, as only the started state passes.
    if (RecordState() == RECORD_STATE_STARTED) menus_->BlinkTick();

    // The cursor is polled in screen coordinates, so this works without the frame getting mouse
    // events.
    if (rec_area_widget_) rec_area_widget_->UpdateMoveButton(rec_area_widget_->geometry().contains(QCursor::pos()));
}

// Text narrower than the width comes back unchanged; otherwise its end gives way to an ellipsis.
QString RECMainWindow::ElideText(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) < width) return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// Fills the user's corner of the title bar from right to left: the arrow stays put, the name ends
// 3 pixels before it and the head picture 7 pixels before the name. The tool tip keeps the full
// name, as the label may show it shortened.
void RECMainWindow::ShowUserInfo() {
    const QString name = QString::fromStdWString(CUserInfo::Instance().GetRealName());
    const QFont font(QString::fromUtf8("微软雅黑"), 10);
    ui->userNameLabel->setFont(font);
    ui->userNameLabel->setText(ElideText(font, name, 56));
    ui->userNameLabel->setToolTip(name);
    // Must follow the font and the text, since the moves below use the label's new width.
    ui->userNameLabel->resize(ui->userNameLabel->sizeHint());
    const QRect arrow = ui->arrowLabel->geometry();
    ui->userNameLabel->move(arrow.x() - 3 - ui->userNameLabel->width(), ui->userNameLabel->y());
    ui->headLabel->move(ui->userNameLabel->x() - 7 - ui->headLabel->width(), ui->headLabel->y());
    // The default picture is set here only when there is no address; with one, the label is left
    // as it is until a picture arrives.
    if (CUserInfo::Instance().GetIconUrl().empty()) {
        SetHeadPixmap(QPixmap(QStringLiteral(":/title_bar/images/img_head_default.png")));
    }
    const QRect head = ui->headLabel->geometry();
    // One button spans from the head picture to the arrow. QRect::right() is x + width - 1, hence
    // the + 1: a head at 700 and an arrow at 780, 10 wide, give 789 + 1 - 700 = 90.
    ui->headButton->setGeometry(head.x(), head.y(), arrow.right() + 1 - head.x(), head.height());
    DownloadHeadImage();
}

namespace {

// The head picture's download: the whole exchange and the picture's bytes
// are bounded.
constexpr int kHeadImageDeadlineMs = 15000;
// 4 << 20 is 4194304 bytes, that is 4 MiB.
constexpr qint64 kMaxHeadImageBytes = 4 << 20;

}  // namespace

// Gets the head picture from the data folder if a file of its name is there, and from the network
// if not. Both ways end in ReadHeadPicture; the network one passes through on_ReplyFinished first.
// An early return leaves the label untouched.
void RECMainWindow::DownloadHeadImage() {
    if (data_dir_.isEmpty()) return;
    const QString url = QString::fromStdString(plat::GbkToUtf8(CUserInfo::Instance().GetIconUrl()));
    // Nothing to fetch without an address; the default picture stays.
    if (url.isEmpty()) return;
    // The address comes from outside: only a web address is fetched, never a
    // local file or another scheme.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        LogInfo("lumo - %s() not a web address iconUrl=%s", LOG_FN,
                AddressForLog(url.toStdString()).c_str());
        return;
    }
    const QString userId = QString::fromStdString(plat::GbkToUtf8(CUserInfo::Instance().GetUserId()));
    const int slash = url.lastIndexOf('/');
    // The user id is part of the name so that users whose addresses end alike do not share a file.
    // User "u1" with ".../pic.png?v=2" gives "u1_pic.png_v=2".
    head_image_name_ = SafeFileNamePart(userId + QStringLiteral("_") + (slash < 0 ? url : url.mid(slash + 1)));
    const QString file = data_dir_ + QStringLiteral("/") + head_image_name_;
    if (QFileInfo::exists(file)) {
        // The lambda holds its own copy of the path, as it runs on another thread after this
        // method has returned.
        ReadHeadPicture([file](QString* refusal) { return headpicture::FromStored(file, refusal); });
        return;
    }
    // The manager is made once, and so is its connection; a second connection would handle each
    // reply twice.
    if (!head_image_manager_) {
        head_image_manager_ = new QNetworkAccessManager(this);
        connect(head_image_manager_, &QNetworkAccessManager::finished, this, &RECMainWindow::on_ReplyFinished);
    }
    QNetworkRequest request(address);
    // A redirect is not followed, because the address check above looked only at this address and
    // not at where it might lead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = head_image_manager_->get(request);
    // The reply is the timer's context, so the call is dropped if the reply is deleted first.
    // abort() still emits finished, so on_ReplyFinished runs and disposes of the reply.
    QTimer::singleShot(kHeadImageDeadlineMs, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 while the server has not given a length, so the bytes received are
        // tested as well.
        if (received > kMaxHeadImageBytes || total > kMaxHeadImageBytes) reply->abort();
    });
}

void RECMainWindow::on_ReplyFinished(QNetworkReply* networkReply) {
    if (!networkReply) return;
    if (networkReply->error() == QNetworkReply::NoError && !data_dir_.isEmpty()) {
        // One byte more than the limit is asked for, to tell a full-size picture from one too
        // large: 4194304 bytes pass, while 4194305 are refused.
        const QByteArray bytes = networkReply->read(kMaxHeadImageBytes + 1);
        const QString target = data_dir_ + QStringLiteral("/") + head_image_name_;
        if (bytes.size() > kMaxHeadImageBytes) {
            LogInfo("lumo - %s() head picture not loaded: more than %lld bytes", LOG_FN,
                    static_cast<long long>(kMaxHeadImageBytes));
        } else {
            ReadHeadPicture(
                [bytes, target](QString* refusal) { return headpicture::FromDownload(bytes, target, refusal); });
        }
    } else {
        // The default picture stays.
        LogInfo("lumo - %s() head picture not loaded error=%d", LOG_FN,
                static_cast<int>(networkReply->error()));
    }
    // The reply is still emitting its signal here, so it is deleted later from the event loop and
    // not on the spot.
    networkReply->deleteLater();
}

// Takes the reading step as a function, so stored and downloaded pictures share one path. The
// function runs on the worker and must own what it uses; it returns a null image and a reason when
// it refuses.
void RECMainWindow::ReadHeadPicture(std::function<QImage(QString* refusal)> read) {
    // Decoding runs on a thread of its own; the picture comes back through
    // the event loop, for the session that asked.
    const unsigned session = session_seq_;
    // Only copied on the worker. It is looked at in the posted lambda, on the GUI thread, where
    // the window cannot be deleted between the test and the use.
    QPointer<RECMainWindow> window(this);
    QThread* worker = QThread::create([window, session, read = std::move(read)]() {
        zn::EnsureSignalStack();
        QString refusal;
        const QImage picture = read(&refusal);
        // Nothing is posted for a refused picture, so the label keeps what it shows.
        if (picture.isNull()) {
            LogInfo("lumo - RECMainWindow::ReadHeadPicture() head picture refused: %s", refusal.toUtf8().constData());
            return;
        }
        // Posted to qApp, not to the window, which may be gone by now. The worker hands over a
        // QImage, since QPixmap belongs to the GUI thread and is made only there.
        QMetaObject::invokeMethod(
            qApp,
            [window, session, picture]() {
                if (window && session == window->session_seq_) window->SetHeadPixmap(QPixmap::fromImage(picture));
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("head-picture"));
    // The thread object has no parent, so this connection is what frees it. It must be made before
    // start(), or a short run could finish unnoticed.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Draws the picture as a 23-pixel circle on a transparent 24x24 pixmap. The picture is stretched
// to a square without keeping its proportions, and a null one leaves the label with an empty
// pixmap.
void RECMainWindow::SetHeadPixmap(const QPixmap& picture) {
    QPixmap round(24, 24);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(1, 1, 23, 23);
    painter.setClipPath(clip);
    if (!picture.isNull()) {
        painter.drawPixmap(QRect(1, 1, 23, 23),
                           picture.scaled(23, 23, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // Ends the drawing before the label takes the pixmap.
    painter.end();
    ui->headLabel->setStyleSheet(QString());
    ui->headLabel->setPixmap(round);
}

void RECMainWindow::on_CheckUpdate() {
    // One check at a time: a call made while another is pending does nothing.
    if (update_check_pending_) return;
    // The download runs on a thread of its own; the menu row waits disabled
    // and the answer comes back through the event loop.
    update_check_pending_ = true;
    menus_->SetUpdateCheckEnabled(false);
    // Remembered so that an answer can be matched to the session that asked for it.
    const unsigned session = session_seq_;
    QPointer<RECMainWindow> window(this);
    QThread* worker = QThread::create([window, session]() {
        zn::EnsureSignalStack();
        const UpdateCheckResult result = CheckForUpdate();
        QMetaObject::invokeMethod(
            qApp,
            [window, session, result]() {
                if (!window) return;
                // Done ahead of the session test, so the menu row does not stay disabled when the
                // answer itself is dropped.
                window->menus_->SetUpdateCheckEnabled(true);
                if (session != window->session_seq_) return;  // the session closed meanwhile
                window->OnUpdateChecked(result);
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("update-check"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Shows one of three outcomes: a failure tip, the update dialog or, for any other result, the
// check dialog. The pending mark is cleared first, because a dialog's exec() would otherwise keep
// it set until the user closes it.
void RECMainWindow::OnUpdateChecked(UpdateCheckResult result) {
    update_check_pending_ = false;
    if (result == UpdateCheckResult::kFailed) {
        // Not "up to date": the user is told the check did not get an answer.
        LogInfo("lumo - %s() the update check failed", LOG_FN);
        LmTipDialog tip(this);
        tip.setWindowTitle(QStringLiteral("UpdateCheckFailedTip"));
        tip.SetIconType(1);
        tip.SetTipText(QString::fromUtf8("检查更新失败，请检查网络后重试"));
        tip.SetCancelVisible(false);
        tip.SetEnsureGeometry(320, 62, 60, 32);
        tip.ShowCenteredIn(frameGeometry());
        return;
    }
    if (result == UpdateCheckResult::kUpdate) {
        QString content;
        QString versionInfo;
        ReadUpdateContent(&content, &versionInfo);
        // An '&' separates the lines: "a&b" gives two. Empty content still gives one empty line,
        // so the logged count is at least 1.
        const QStringList lines = content.split(QLatin1Char('&'));
        LogInfo("lumo - %s() update offered lines=%d", LOG_FN, static_cast<int>(lines.size()));
        if (!update_dialog_) return;
        update_dialog_->SetUpdateInfo(lines, versionInfo);
        CentreDialog(update_dialog_, frameGeometry());
        // Opened with show(), so the main window stays in use, while the check dialog below blocks
        // in exec().
        update_dialog_->show();
        update_dialog_->raise();
        return;
    }
    if (!check_update_dialog_) return;
    CentreDialog(check_update_dialog_, frameGeometry());
    check_update_dialog_->exec();
}

// Either pointer may be null to skip that value. Without the file both outputs stay as the caller
// set them.
void RECMainWindow::ReadUpdateContent(QString* content, QString* versionInfo) {
    const QString file =
        QString::fromStdWString(GetUserDataDir(L"update")) + QStringLiteral("/lumora_update_info.ini");
    if (!QFileInfo::exists(file)) return;
    QSettings ini(file, QSettings::IniFormat);
    // The codec must be set before the first value is read, or the text would be decoded with the
    // default one.
    ini.setIniCodec(QTextCodec::codecForName("GB2312"));
    if (content) *content = ini.value(QStringLiteral("update_content/content")).toString();
    if (versionInfo) *versionInfo = ini.value(QStringLiteral("update_content/versionInfo")).toString();
}

// Stores a changed address and shows the stream button and its menu entry only while there is one.
// An unchanged address returns at once, without a write.
void RECMainWindow::SetStreamingAddress(const QByteArray& address) {
    if (address == streaming_address_) return;
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", address.toStdString());
    streaming_address_ = address;
    const bool empty = streaming_address_.isEmpty();
    // isHidden() tells the button's own state even while the main window is not shown; isVisible()
    // would be false then. Button and menu entry change together, and only when the state really
    // differs.
    if (ui->streamButton->isHidden() && !empty) {
        ui->streamButton->show();
        menus_->ShowStreamEntry(true);
    } else if (!ui->streamButton->isHidden() && empty) {
        ui->streamButton->hide();
        menus_->ShowStreamEntry(false);
    }
}

// Stores the choice when it changes, then applies it at once to a bar on screen during a started
// or paused recording. At other times only the setting and the check mark change.
void RECMainWindow::SetHideMiniWidget(bool hide) {
    if (hide != hide_mini_widget_) {
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("hideMiniWidget"), hide);
        hide_mini_widget_ = hide;
    }
    // Set even without a change, so the mark in the menu agrees with the setting after each call.
    menus_->SetHideBarChecked(hide_mini_widget_);
    const int state = RecordState();
    if (!mini_record_widget_ || !mini_record_widget_->isVisible() ||
        (state != RECORD_STATE_STARTED && state != RECORD_STATE_PAUSED)) {
        return;
    }
    // Minimises or restores only when the bar is not already so. A minimised bar still passes the
    // isVisible() test above, which is what lets the second branch bring it back.
    if (hide_mini_widget_ && !mini_record_widget_->isMinimized()) {
        mini_record_widget_->showMinimized();
    } else if (!hide_mini_widget_ && mini_record_widget_->isMinimized()) {
        mini_record_widget_->showNormal();
    }
}
