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
#include "platform/text/GbkCodec.h"

namespace {

// The recording-area frame's flash level after a screenshot, by count / 2.
const int kShotFlashLevels[12] = {0, 85, 170, 255, 255, 170, 85, 0, 85, 170, 255, 255};
constexpr int kShotFlashTicks = 24;
constexpr int kMenuGuardMs = 30;

// Ticks of the tray blink while recording; one process-wide count.
int g_trayBlinkTicks = 0;

const char kDarkMenuLook[] =
    "QMenu{background-color: #333333; border: 1px solid #575757; border-radius: 4px; font-size: 14px;}"
    "QMenu::item{color: white; padding: 8px 32px; height: 15px;}"
    "QMenu::item:selected{background-color: #0091ff;}";
const char kTrayMenuLook[] =
    "QMenu{background-color: #333333; border: 1px solid #575757; border-radius: 4px; font-size: 14px;}"
    "QMenu::item{color: white; padding: 8px 32px; height: 15px;}"
    "QMenu::item:selected{background-color: #0091ff;}"
    "QMenu::separator{height: 1px; background: rgba(255, 255, 255, 25); margin-top: 5px; margin-bottom: 5px;}";
const char kRecordMenuLook[] =
    "QMenu{background-color: #333333; border: 1px solid #575757; border-radius: 4px; font-size: 14px;"
    " font-family: \"Microsoft YaHei\";}"
    "QMenu::item{color: white; height: 32px; width: 129px; padding-left: 15px;}"
    "QMenu::item:selected{background-color: #0091ff;}";

// A file-name part made of outside text (user id, the end of a URL): path
// separators and characters file systems refuse become '_'.
QString SafeFileNamePart(QString text) {
    for (QChar& c : text) {
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || c.unicode() < 0x20) {
            c = '_';
        }
    }
    if (text == QLatin1String(".") || text == QLatin1String("..")) text.fill('_');
    return text;
}

// Same size, centred over the frame (integer halves).
void CentreDialog(QWidget* dialog, const QRect& frame) {
    dialog->move(frame.x() + (frame.width() - dialog->width()) / 2, frame.y() + (frame.height() - dialog->height()) / 2);
}

}  // namespace

QStringList RECMainWindow::RecordMenuEntries(const QSize& screen) {
    QStringList entries{QString::fromUtf8("全屏"), QString::fromUtf8("自定义框选")};
    if (screen.width() > 1290 && screen.height() > 730) entries << QStringLiteral("1280*720 (720P)");
    if (screen.width() > 860 && screen.height() > 490) entries << QStringLiteral("850*480 (480P)");
    if (screen.width() > 1034 && screen.height() > 778) entries << QStringLiteral("1024*768");
    return entries;
}

int RECMainWindow::ShotFlashLevel(int count) {
    if (count < 0) return 0;
    return kShotFlashLevels[qMin(count, kShotFlashTicks - 1) / 2];
}

QMenu* RECMainWindow::MakeMenu(QMenu* menu, const QString& look) {
    menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setStyleSheet(look);
    UseTranslucentFrame(menu, menu, 4);
    menu->installEventFilter(this);
    return menu;
}

MyWidgetAction* RECMainWindow::AddMenuRow(QMenu* menu, const QString& text, const QString& icon,
                                          QWidgetAction** action, QList<QWidgetAction*>* rows) {
    auto* row = new MyWidgetAction(menu);
    row->setText(text);
    if (!icon.isEmpty()) {
        row->setIcon(QPixmap(icon));
        row->setHoverIcon(QPixmap(icon));
        row->initIconTextLayout();
    }
    auto* widgetAction = new QWidgetAction(menu);
    widgetAction->setDefaultWidget(row);
    widgetAction->setText(text);
    menu->addAction(widgetAction);
    if (rows) rows->append(widgetAction);
    if (action) *action = widgetAction;
    return row;
}

void RECMainWindow::InitMenus() {
    if (set_menu_) return;
    Q_INIT_RESOURCE(widgets_images);

    set_menu_ = MakeMenu(new QMenu(this), QString::fromLatin1(kDarkMenuLook));
    QWidgetAction* action = nullptr;
    AddMenuRow(set_menu_, QString::fromUtf8("设置"), QStringLiteral(":/menu/images/setting_icon_setting.png"),
               &action, &set_usr_rows_);
    connect(action, &QAction::triggered, this, &RECMainWindow::on_openSetDialog);
    AddMenuRow(set_menu_, QString::fromUtf8("检测更新"), QStringLiteral(":/menu/images/setting_icon_update.png"),
               &action, &set_usr_rows_);
    connect(action, &QAction::triggered, this, &RECMainWindow::on_CheckUpdate);
    update_check_action_ = action;
    AddMenuRow(set_menu_, QString::fromUtf8("关于软件"), QStringLiteral(":/menu/images/setting_icon_aboutus.png"),
               &action, &set_usr_rows_);
    connect(action, &QAction::triggered, this, &RECMainWindow::on_aboutSoft);

    usr_menu_ = MakeMenu(new QMenu(this), QString::fromLatin1(kDarkMenuLook));
    MyWidgetAction* exitRow = AddMenuRow(usr_menu_, QString::fromUtf8("退出登录"),
                                         QStringLiteral(":/menu/images/setting_icon_mine_exit.png"), &action,
                                         &set_usr_rows_);
    exitRow->setFixedWidth(100);
    connect(action, &QAction::triggered, this, &RECMainWindow::on_QuitLogin);

    record_menu_ = MakeMenu(new QMenu(this), QString::fromLatin1(kRecordMenuLook));
    const QRect screen = screen_rect_;
    for (const QString& entry : RecordMenuEntries(screen.size())) {
        QAction* item = record_menu_->addAction(entry);
        item->setShortcut(QKeySequence());
        if (entry == QString::fromUtf8("全屏")) {
            connect(item, &QAction::triggered, this, [this, screen]() {
                SetRecAreaGeometry(QRect(0, 0, screen.width(), screen.height() - 1));
                if (rec_area_widget_) rec_area_widget_->UpdateMarkOverlays();
                ClickRecArea();
            });
        } else if (entry == QString::fromUtf8("自定义框选")) {
            connect(item, &QAction::triggered, this, &RECMainWindow::StartAreaSelect);
        } else if (entry.startsWith(QLatin1String("1280"))) {
            connect(item, &QAction::triggered, this, [this]() { SetRecAreaPreset(1290, 730); });
        } else if (entry.startsWith(QLatin1String("850"))) {
            connect(item, &QAction::triggered, this, [this]() { SetRecAreaPreset(860, 490); });
        } else {
            connect(item, &QAction::triggered, this, [this]() { SetRecAreaPreset(1034, 778); });
        }
    }

    tray_menu_ = new MyTrayMenu(this);
    MakeMenu(tray_menu_, QString::fromLatin1(kTrayMenuLook));
    tray_start_row_ = AddMenuRow(tray_menu_, QString::fromUtf8("开始录制"),
                                 QStringLiteral(":/menu/images/menu_icon_luzhi_start.png"), &tray_start_action_,
                                 &tray_rows_);
    connect(tray_start_action_, SIGNAL(triggered()), this, SLOT(on_trayStartRecord()));
    tray_stop_row_ = AddMenuRow(tray_menu_, QString::fromUtf8("结束录制"),
                                QStringLiteral(":/menu/images/menu_icon_luzhi_stop.png"), &tray_stop_action_,
                                &tray_rows_);
    connect(tray_stop_action_, SIGNAL(triggered()), this, SLOT(on_trayStopRecord()));
    tray_stop_row_->hide();
    tray_stop_action_->setVisible(false);
    tray_menu_->addSeparator();

    mini_widget_menu_ = MakeMenu(new MyTrayMenu(tray_menu_), QString::fromLatin1(kTrayMenuLook));
    QWidgetAction* barEntry = nullptr;
    MyWidgetAction* barRow = AddMenuRow(tray_menu_, QString::fromUtf8("悬浮框设置"), QString(), &barEntry, &tray_rows_);
    barRow->initIconTextLayout();
    barRow->setRightIcon(QPixmap(QStringLiteral(":/menu/images/icon_arrow_right_fff.png")));
    barEntry->setMenu(mini_widget_menu_);
    set_usr_rows_.append(barEntry);
    hide_bar_row_ = AddMenuRow(mini_widget_menu_, QString::fromUtf8("录制时隐藏悬浮框"), QString(), &hide_bar_action_,
                               &mini_bar_rows_);
    hide_bar_row_->initCheckLayout();
    hide_bar_row_->setChecked(hide_mini_widget_);
    connect(hide_bar_action_, &QAction::triggered, this, [this]() { SetHideMiniWidget(!hide_bar_row_->isChecked()); });

    tray_stream_row_ = AddMenuRow(tray_menu_, QString::fromUtf8("开启流媒体"), QString(), &tray_stream_action_,
                                  &tray_rows_);
    tray_stream_row_->initIconTextLayout();
    connect(tray_stream_action_, SIGNAL(triggered()), this, SLOT(on_trayRtmpStream()));
    if (streaming_address_.isEmpty()) {
        tray_stream_row_->hide();
        tray_stream_action_->setVisible(false);
    }
    QWidgetAction* showAction = nullptr;
    MyWidgetAction* showRow = AddMenuRow(tray_menu_, QString::fromUtf8("显示主面板"), QString(), &showAction, &tray_rows_);
    showRow->initIconTextLayout();
    connect(showAction, &QAction::triggered, this, &RECMainWindow::on_trayShowMainFrame);
}

void RECMainWindow::InitTray() {
    if (tray_icon_) return;
    tray_icon_ = new QSystemTrayIcon(this);
    tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_normal.png")));
    tray_icon_->setToolTip(QString::fromUtf8("星帆录制"));
    // Without a notification area there is nothing to show the icon in.
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_icon_->show();
    connect(tray_icon_, &QSystemTrayIcon::activated, this, &RECMainWindow::on_trayIconAction);
    tray_icon_->setContextMenu(tray_menu_);
}

void RECMainWindow::ForwardHover(QMenu* menu, const QList<QWidgetAction*>& rows, const QPoint& pos) {
    for (QWidgetAction* row : rows) {
        QWidget* widget = row ? row->defaultWidget() : nullptr;
        if (!widget) continue;
        QEvent hover(menu->actionGeometry(row).contains(pos) ? QEvent::Enter : QEvent::Leave);
        QCoreApplication::sendEvent(widget, &hover);
    }
}

void RECMainWindow::StartMenuGuard(AutoTimer* timer, void (RECMainWindow::*slot)()) {
    connect(timer, &AutoTimer::timeout, this, slot, Qt::UniqueConnection);
    timer->start();
}

bool RECMainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && watched == static_cast<QObject*>(ui->microCheckLabel)) {
        on_openMicroCheckWidget();
    } else if (watched == set_menu_ && set_menu_) {
        if (type == QEvent::MouseMove) {
            ForwardHover(set_menu_, set_usr_rows_, static_cast<QMouseEvent*>(event)->pos());
        } else if (type == QEvent::Show) {
            set_menu_shown_ = true;
        } else if (type == QEvent::Hide) {
            StartMenuGuard(set_menu_timer_, &RECMainWindow::on_SetMenuTimerUpDate);
        }
    } else if (watched == tray_menu_ && tray_menu_) {
        if (type == QEvent::MouseMove) ForwardHover(tray_menu_, tray_rows_, static_cast<QMouseEvent*>(event)->pos());
    } else if (watched == mini_widget_menu_ && mini_widget_menu_) {
        if (type == QEvent::Show) {
            for (QWidgetAction* row : mini_bar_rows_) {
                QEvent leave(QEvent::Leave);
                if (row->defaultWidget()) QCoreApplication::sendEvent(row->defaultWidget(), &leave);
            }
        }
    } else if (watched == usr_menu_ && usr_menu_) {
        if (type == QEvent::Show) {
            ui->arrowLabel->setStyleSheet(
                QStringLiteral("border-image: url(:/title_bar/images/titlebar_icon_mine_packup.png);"));
            usr_menu_shown_ = true;
        } else if (type == QEvent::Hide) {
            ui->arrowLabel->setStyleSheet(
                QStringLiteral("border-image: url(:/title_bar/images/titlebar_icon_mine_unfold.png);"));
            StartMenuGuard(usr_menu_timer_, &RECMainWindow::on_UsrMenuTimerUpDate);
        }
    } else if (watched == record_menu_ && record_menu_) {
        if (type == QEvent::Show) {
            ui->recordArrowButton->setStyleSheet(
                QStringLiteral("#recordArrowButton{border-image:url(:/record/images/main_icon_recordarea_packup.png);}"));
            record_menu_shown_ = true;
        } else if (type == QEvent::Hide) {
            ui->recordArrowButton->setStyleSheet(QStringLiteral(
                "#recordArrowButton{border-image:url(:/record/images/main_icon_recordarea_unfold.png);}"
                "#recordArrowButton:hover{border-image:url(:/record/images/main_icon_recordarea_unfold_hover.png);}"));
            StartMenuGuard(record_menu_timer_, &RECMainWindow::on_RecordMenuTimerUpDate);
        }
    } else if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const int state = RecordState();
        if (watched == ui->menuPushbutton && state == RECORD_STATE_STOPED) {
            ui->menuPushbutton->setEnabled(true);
            ui->menuPushbutton->setStyleSheet(QStringLiteral(
                "#menuPushbutton{border-image: url(:/title_bar/images/index_icon_more.png);;}"
                "#menuPushbutton:hover{border-image: url(:/title_bar/images/index_icon_more_sel.png);}"));
            if (!set_menu_shown_ && set_menu_) {
                set_menu_->exec(ui->menuPushbutton->mapToGlobal(QPoint(0, 0)) + QPoint(0, 33));
            }
        } else if (watched == ui->headButton && state == RECORD_STATE_STOPED) {
            if (!usr_menu_shown_ && usr_menu_) {
                usr_menu_->exec(ui->headButton->mapToGlobal(QPoint(0, 0)) + QPoint(0, 33));
            }
        } else if (watched == ui->recordArrowButton) {
            if (!record_menu_shown_ && record_menu_) {
                const QWidget* end = ui->endRecordButton;
                const int m = window_margin_;
                record_menu_->exec(QPoint(x() + end->x() + m + 9,
                                          y() + ui->titleWidget->height() + end->y() + end->height() + m + 6));
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void RECMainWindow::on_SetMenuTimerUpDate() {
    set_menu_shown_ = false;
    set_menu_timer_->stop();
}

void RECMainWindow::on_UsrMenuTimerUpDate() {
    usr_menu_shown_ = false;
    usr_menu_timer_->stop();
}

void RECMainWindow::on_RecordMenuTimerUpDate() {
    record_menu_shown_ = false;
    record_menu_timer_->stop();
}

void RECMainWindow::on_trayIconAction(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) return;
    if (isVisible()) {
        showNormal();
        raise();
        RaiseDialogsMenusAndTips();
        activateWindow();
    } else if (mini_record_widget_ && (mini_record_widget_->isVisible() || mini_record_widget_->isMinimized())) {
        // A bar minimised, or collapsed at its edge, shows its body again.
        mini_record_widget_->restoreFromEdge();
        mini_record_widget_->showNormal();
        mini_record_widget_->raise();
        mini_record_widget_->checkDockToEdge();
    } else {
        // Neither window on screen: the click brings the main window back.
        setWindowOpacity(1.0);
        showNormal();
        raise();
        RaiseDialogsMenusAndTips();
        activateWindow();
    }
}

void RECMainWindow::on_trayShowMainFrame() {
    if (isVisible()) {
        showNormal();
    } else if (mini_record_widget_) {
        mini_record_widget_->restoreFromEdge();
        mini_record_widget_->showNormal();
        mini_record_widget_->openMainWindow();
    }
}

void RECMainWindow::SetRecordMenuDisabled(bool disabled) {
    if (!tray_start_row_ || !tray_stop_row_) return;
    if (disabled && !tray_start_row_->isDisabled()) {
        tray_start_action_->setProperty("canHideMenu", QStringLiteral("false"));
        tray_stop_action_->setProperty("canHideMenu", QStringLiteral("false"));
    } else if (!disabled && tray_start_row_->isDisabled()) {
        tray_start_action_->setProperty("canHideMenu", QStringLiteral("true"));
        tray_stop_action_->setProperty("canHideMenu", QStringLiteral("true"));
    }
    tray_start_row_->setDisabled(disabled);
    tray_stop_row_->setDisabled(disabled);
}

void RECMainWindow::ScreenShot() {
    CMp4RecordMgr::Instance()->ScreenShot();
    screenshot_flash_count_ = kShotFlashTicks;
}

void RECMainWindow::timerUpDate() {
    if (screenshot_flash_count_ > 0) {
        --screenshot_flash_count_;
        shot_flash_level_ = ShotFlashLevel(screenshot_flash_count_);
        if (rec_area_widget_) rec_area_widget_->SetFlashAlpha(shot_flash_level_);
    }

    panels_->Tick();

    if (RecordState() == RECORD_STATE_STARTED) {
        ++g_trayBlinkTicks;
        if (g_trayBlinkTicks == 10) {
            if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_unnormal_ing.png")));
        } else if (g_trayBlinkTicks >= 20) {
            if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_normal.png")));
            g_trayBlinkTicks = 0;
        }
    }

    if (rec_area_widget_) rec_area_widget_->UpdateMoveButton(rec_area_widget_->geometry().contains(QCursor::pos()));
}

QString RECMainWindow::ElideText(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) < width) return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

void RECMainWindow::ShowUserInfo() {
    const QString name = QString::fromStdWString(CUserInfo::Instance().GetRealName());
    const QFont font(QString::fromUtf8("微软雅黑"), 10);
    ui->userNameLabel->setFont(font);
    ui->userNameLabel->setText(ElideText(font, name, 56));
    ui->userNameLabel->setToolTip(name);
    ui->userNameLabel->resize(ui->userNameLabel->sizeHint());
    const QRect arrow = ui->arrowLabel->geometry();
    ui->userNameLabel->move(arrow.x() - 3 - ui->userNameLabel->width(), ui->userNameLabel->y());
    ui->headLabel->move(ui->userNameLabel->x() - 7 - ui->headLabel->width(), ui->headLabel->y());
    if (CUserInfo::Instance().GetIconUrl().empty()) {
        SetHeadPixmap(QPixmap(QStringLiteral(":/title_bar/images/img_head_default.png")));
    }
    const QRect head = ui->headLabel->geometry();
    ui->headButton->setGeometry(head.x(), head.y(), arrow.right() + 1 - head.x(), head.height());
    DownloadHeadImage();
}

namespace {

// The head picture's download: the whole exchange and the picture's bytes
// are bounded.
constexpr int kHeadImageDeadlineMs = 15000;
constexpr qint64 kMaxHeadImageBytes = 4 << 20;

}  // namespace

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
    head_image_name_ = SafeFileNamePart(userId + QStringLiteral("_") + (slash < 0 ? url : url.mid(slash + 1)));
    const QString file = data_dir_ + QStringLiteral("/") + head_image_name_;
    if (QFileInfo::exists(file)) {
        ReadHeadPicture([file](QString* refusal) { return headpicture::FromStored(file, refusal); });
        return;
    }
    if (!head_image_manager_) {
        head_image_manager_ = new QNetworkAccessManager(this);
        connect(head_image_manager_, &QNetworkAccessManager::finished, this, &RECMainWindow::on_ReplyFinished);
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = head_image_manager_->get(request);
    QTimer::singleShot(kHeadImageDeadlineMs, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxHeadImageBytes || total > kMaxHeadImageBytes) reply->abort();
    });
}

void RECMainWindow::on_ReplyFinished(QNetworkReply* networkReply) {
    if (!networkReply) return;
    if (networkReply->error() == QNetworkReply::NoError && !data_dir_.isEmpty()) {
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
    networkReply->deleteLater();
}

void RECMainWindow::ReadHeadPicture(std::function<QImage(QString* refusal)> read) {
    // Decoding runs on a thread of its own; the picture comes back through
    // the event loop, for the session that asked.
    const unsigned session = session_seq_;
    QPointer<RECMainWindow> window(this);
    QThread* worker = QThread::create([window, session, read = std::move(read)]() {
        QString refusal;
        const QImage picture = read(&refusal);
        if (picture.isNull()) {
            LogInfo("lumo - RECMainWindow::ReadHeadPicture() head picture refused: %s", refusal.toUtf8().constData());
            return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [window, session, picture]() {
                if (window && session == window->session_seq_) window->SetHeadPixmap(QPixmap::fromImage(picture));
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("head-picture"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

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
    painter.end();
    ui->headLabel->setStyleSheet(QString());
    ui->headLabel->setPixmap(round);
}

void RECMainWindow::on_CheckUpdate() {
    if (update_check_pending_) return;
    // The download runs on a thread of its own; the menu row waits disabled
    // and the answer comes back through the event loop.
    update_check_pending_ = true;
    if (update_check_action_) update_check_action_->setEnabled(false);
    const unsigned session = session_seq_;
    QPointer<RECMainWindow> window(this);
    QThread* worker = QThread::create([window, session]() {
        const UpdateCheckResult result = CheckForUpdate();
        QMetaObject::invokeMethod(
            qApp,
            [window, session, result]() {
                if (!window) return;
                if (window->update_check_action_) window->update_check_action_->setEnabled(true);
                if (session != window->session_seq_) return;  // the session closed meanwhile
                window->OnUpdateChecked(result);
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("update-check"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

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
        const QStringList lines = content.split(QLatin1Char('&'));
        LogInfo("lumo - %s() update offered lines=%d", LOG_FN, static_cast<int>(lines.size()));
        if (!update_dialog_) return;
        update_dialog_->SetUpdateInfo(lines, versionInfo);
        CentreDialog(update_dialog_, frameGeometry());
        update_dialog_->show();
        update_dialog_->raise();
        return;
    }
    if (!check_update_dialog_) return;
    CentreDialog(check_update_dialog_, frameGeometry());
    check_update_dialog_->exec();
}

void RECMainWindow::ReadUpdateContent(QString* content, QString* versionInfo) {
    const QString file =
        QString::fromStdWString(GetUserDataDir(L"update")) + QStringLiteral("/lumora_update_info.ini");
    if (!QFileInfo::exists(file)) return;
    QSettings ini(file, QSettings::IniFormat);
    ini.setIniCodec(QTextCodec::codecForName("GB2312"));
    if (content) *content = ini.value(QStringLiteral("update_content/content")).toString();
    if (versionInfo) *versionInfo = ini.value(QStringLiteral("update_content/versionInfo")).toString();
}

void RECMainWindow::SetStreamingAddress(const QByteArray& address) {
    if (address == streaming_address_) return;
    RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", address.toStdString());
    streaming_address_ = address;
    const bool empty = streaming_address_.isEmpty();
    if (ui->streamButton->isHidden() && !empty) {
        ui->streamButton->show();
        if (tray_stream_row_) tray_stream_row_->show();
        if (tray_stream_action_) tray_stream_action_->setVisible(true);
    } else if (!ui->streamButton->isHidden() && empty) {
        ui->streamButton->hide();
        if (tray_stream_row_) tray_stream_row_->hide();
        if (tray_stream_action_) tray_stream_action_->setVisible(false);
    }
}

void RECMainWindow::SetHideMiniWidget(bool hide) {
    if (hide != hide_mini_widget_) {
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("hideMiniWidget"), hide);
        hide_mini_widget_ = hide;
    }
    if (hide_bar_row_) hide_bar_row_->setChecked(hide_mini_widget_);
    const int state = RecordState();
    if (!mini_record_widget_ || !mini_record_widget_->isVisible() ||
        (state != RECORD_STATE_STARTED && state != RECORD_STATE_PAUSED)) {
        return;
    }
    if (hide_mini_widget_ && !mini_record_widget_->isMinimized()) {
        mini_record_widget_->showMinimized();
    } else if (!hide_mini_widget_ && mini_record_widget_->isMinimized()) {
        mini_record_widget_->showNormal();
    }
}
