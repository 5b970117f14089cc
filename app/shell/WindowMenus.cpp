/*
 * Creates the window's popup menus and tray icon, and turns chosen entries into signals. Build
 * makes the menus and must run before BuildTray, which attaches the tray menu to the icon.
 * MakeMenu installs this object as event filter on each menu, and through that filter come the
 * hover forwarding, the open and closed signals and the reopening guards. The recording methods
 * keep the tray rows and icon in step with the state the window passes in; most setters do nothing
 * while their row does not exist yet.
 */
#include "app/shell/WindowMenus.h"

#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidgetAction>

#include "app/core/AutoTimer.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/TranslucentFrame.h"

namespace {

// How long a menu still counts as shown after it hides. It must outlast the click that closed the
// menu, or that same click on the button would open it again, yet stay too short to swallow a
// deliberate second click.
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

}  // namespace

WindowMenus::WindowMenus(QWidget* owner)
    : QObject(owner),
      owner_(owner),
      set_menu_timer_(new AutoTimer(kMenuGuardMs)),
      usr_menu_timer_(new AutoTimer(kMenuGuardMs)),
      record_menu_timer_(new AutoTimer(kMenuGuardMs)) {}

// The timers are created without a parent, so they are released here. The menus are children of
// the owner widget and go with it.
WindowMenus::~WindowMenus() {
    set_menu_timer_->deleteLater();
    usr_menu_timer_->deleteLater();
    record_menu_timer_->deleteLater();
}

// A size is offered when the screen exceeds it by more than 10 pixels both ways. On 1366 x 768,
// 1280*720 passes (1366 > 1290, 768 > 730) and so does 850*480, but 1024*768 fails because 768 is
// not above 778, giving four entries. The first two entries do not depend on the screen.
QStringList WindowMenus::RecordMenuEntries(const QSize& screen) {
    QStringList entries{QString::fromUtf8("全屏"), QString::fromUtf8("自定义框选")};
    if (screen.width() > 1290 && screen.height() > 730) entries << QStringLiteral("1280*720 (720P)");
    if (screen.width() > 860 && screen.height() > 490) entries << QStringLiteral("850*480 (480P)");
    if (screen.width() > 1034 && screen.height() > 778) entries << QStringLiteral("1024*768");
    return entries;
}

// Works on the menu passed in and returns it, so a call can wrap the creation. The event filter
// set here is what lets eventFilter see the menu show, hide and track the mouse.
QMenu* WindowMenus::MakeMenu(QMenu* menu, const QString& look) {
    menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setStyleSheet(look);
    UseTranslucentFrame(menu, menu, 4);
    menu->installEventFilter(this);
    return menu;
}

// Adds an entry drawn by a row widget inside a QWidgetAction. The action emits triggered, while
// the row holds the look, so callers often need both: the row is returned and the action comes
// back through the pointer. rows collects the actions that ForwardHover or the filter later walks.
// With an empty icon no layout is set up, and the caller must call initIconTextLayout or
// initCheckLayout itself.
MyWidgetAction* WindowMenus::AddMenuRow(QMenu* menu, const QString& text, const QString& icon, QWidgetAction** action,
                                        QList<QWidgetAction*>* rows) {
    auto* row = new MyWidgetAction(menu);
    row->setText(text);
    if (!icon.isEmpty()) {
        row->setIcon(QPixmap(icon));
        row->setHoverIcon(QPixmap(icon));
        row->initIconTextLayout();
    }
    auto* widgetAction = new QWidgetAction(menu);
    // The action takes ownership of the row.
    widgetAction->setDefaultWidget(row);
    widgetAction->setText(text);
    menu->addAction(widgetAction);
    if (rows) rows->append(widgetAction);
    if (action) *action = widgetAction;
    return row;
}

bool WindowMenus::Build(const QRect& screen, bool hideBar, bool streamShown) {
    // The settings menu doubles as the mark that everything is built, so a second call changes
    // nothing, not even the screen or the row states.
    if (set_menu_) return false;
    // Registers the pictures explicitly, since a resource linked in from a static library may
    // otherwise be missing at run time.
    Q_INIT_RESOURCE(widgets_images);

    set_menu_ = MakeMenu(new QMenu(owner_), QString::fromLatin1(kDarkMenuLook));
    // Reused for several entries: AddMenuRow overwrites it, so each entry must be connected before
    // the next is added.
    QWidgetAction* action = nullptr;
    AddMenuRow(set_menu_, QString::fromUtf8("设置"), QStringLiteral(":/menu/images/setting_icon_setting.png"),
               &action, &set_usr_rows_);
    connect(action, &QAction::triggered, this, &WindowMenus::settingsChosen);
    AddMenuRow(set_menu_, QString::fromUtf8("检测更新"), QStringLiteral(":/menu/images/setting_icon_update.png"),
               &action, &set_usr_rows_);
    connect(action, &QAction::triggered, this, &WindowMenus::updateCheckChosen);
    update_check_action_ = action;
    AddMenuRow(set_menu_, QString::fromUtf8("关于软件"), QStringLiteral(":/menu/images/setting_icon_aboutus.png"),
               &action, &set_usr_rows_);
    connect(action, &QAction::triggered, this, &WindowMenus::aboutChosen);

    usr_menu_ = MakeMenu(new QMenu(owner_), QString::fromLatin1(kDarkMenuLook));
    MyWidgetAction* exitRow = AddMenuRow(usr_menu_, QString::fromUtf8("退出登录"),
                                         QStringLiteral(":/menu/images/setting_icon_mine_exit.png"), &action,
                                         &set_usr_rows_);
    exitRow->setFixedWidth(100);
    connect(action, &QAction::triggered, this, &WindowMenus::logoutChosen);

    record_menu_ = MakeMenu(new QMenu(owner_), QString::fromLatin1(kRecordMenuLook));
    for (const QString& entry : RecordMenuEntries(screen.size())) {
        QAction* item = record_menu_->addAction(entry);
        item->setShortcut(QKeySequence());
        // The lambda holds copies of the entry and the screen, as the loop variable is gone by the
        // time a user clicks. The screen sent is therefore the one given to Build, not the current
        // one.
        connect(item, &QAction::triggered, this, [this, entry, screen]() { emit recordAreaChosen(entry, screen); });
    }

    tray_menu_ = new MyTrayMenu(owner_);
    // tray_menu_ is assigned beforehand because the member keeps the MyTrayMenu type, which
    // MakeMenu's result would lose.
    MakeMenu(tray_menu_, QString::fromLatin1(kTrayMenuLook));
    tray_start_row_ = AddMenuRow(tray_menu_, QString::fromUtf8("开始录制"),
                                 QStringLiteral(":/menu/images/menu_icon_luzhi_start.png"), &tray_start_action_,
                                 &tray_rows_);
    connect(tray_start_action_, &QAction::triggered, this, &WindowMenus::trayStartChosen);
    tray_stop_row_ = AddMenuRow(tray_menu_, QString::fromUtf8("结束录制"),
                                QStringLiteral(":/menu/images/menu_icon_luzhi_stop.png"), &tray_stop_action_,
                                &tray_rows_);
    connect(tray_stop_action_, &QAction::triggered, this, &WindowMenus::trayStopChosen);
    // The row and its action are hidden together: the action decides whether the menu has the
    // entry, the row is the widget drawn for it.
    tray_stop_row_->hide();
    tray_stop_action_->setVisible(false);
    tray_menu_->addSeparator();

    // A child of the tray menu, so it is destroyed with it.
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
    hide_bar_row_->setChecked(hideBar);
    connect(hide_bar_action_, &QAction::triggered, this, &WindowMenus::hideBarChosen);

    tray_stream_row_ = AddMenuRow(tray_menu_, QString::fromUtf8("开启流媒体"), QString(), &tray_stream_action_,
                                  &tray_rows_);
    tray_stream_row_->initIconTextLayout();
    connect(tray_stream_action_, &QAction::triggered, this, &WindowMenus::trayStreamChosen);
    // The entry is still created when hidden, so ShowStreamEntry can bring it up later without
    // rebuilding the menu.
    if (!streamShown) {
        tray_stream_row_->hide();
        tray_stream_action_->setVisible(false);
    }
    QWidgetAction* showAction = nullptr;
    MyWidgetAction* showRow = AddMenuRow(tray_menu_, QString::fromUtf8("显示主面板"), QString(), &showAction, &tray_rows_);
    showRow->initIconTextLayout();
    connect(showAction, &QAction::triggered, this, &WindowMenus::showMainChosen);
    return true;
}

void WindowMenus::BuildTray() {
    if (tray_icon_) return;
    tray_icon_ = new QSystemTrayIcon(owner_);
    tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_normal.png")));
    tray_icon_->setToolTip(QString::fromUtf8("星帆录制"));
    // Without a notification area there is nothing to show the icon in.
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_icon_->show();
    connect(tray_icon_, &QSystemTrayIcon::activated, this, &WindowMenus::trayActivated);
    // The icon does not own the menu, so after ReleaseTray the menu is still there for a new icon.
    // Before Build the pointer is null and the icon would be left without a menu.
    tray_icon_->setContextMenu(tray_menu_);
}

void WindowMenus::ReleaseTray() {
    if (!tray_icon_) return;
    tray_icon_->deleteLater();
    // Cleared at once although deletion is deferred, so the icon updates skip the dying object and
    // BuildTray can make a new one.
    tray_icon_ = nullptr;
}

// Sends the row under the mouse an Enter and the other rows a Leave, so one row at most is
// highlighted. pos is in the menu's own coordinates, as actionGeometry is. A listed row that
// belongs to another menu has no geometry here and simply gets a Leave.
void WindowMenus::ForwardHover(QMenu* menu, const QList<QWidgetAction*>& rows, const QPoint& pos) {
    for (QWidgetAction* row : rows) {
        QWidget* widget = row ? row->defaultWidget() : nullptr;
        if (!widget) continue;
        QEvent hover(menu->actionGeometry(row).contains(pos) ? QEvent::Enter : QEvent::Leave);
        QCoreApplication::sendEvent(widget, &hover);
    }
}

void WindowMenus::StartMenuGuard(AutoTimer* timer, void (WindowMenus::*slot)()) {
    // Runs at each hide of the menu; the unique connection keeps the slot from being connected
    // once more every time.
    connect(timer, &AutoTimer::timeout, this, slot, Qt::UniqueConnection);
    timer->start();
}

// Watches without consuming: the base class result lets the menus handle their events as usual.
// For the three guarded menus, Show sets the shown flag, while Hide leaves it set and starts the
// timer whose slot clears it. The closed signals go out at once on Hide, so listeners hear of the
// closing before the guard ends.
bool WindowMenus::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == set_menu_ && set_menu_) {
        if (type == QEvent::MouseMove) {
            ForwardHover(set_menu_, set_usr_rows_, static_cast<QMouseEvent*>(event)->pos());
        } else if (type == QEvent::Show) {
            set_menu_shown_ = true;
        } else if (type == QEvent::Hide) {
            StartMenuGuard(set_menu_timer_, &WindowMenus::OnSetMenuGuard);
        }
    } else if (watched == tray_menu_ && tray_menu_) {
        if (type == QEvent::MouseMove) ForwardHover(tray_menu_, tray_rows_, static_cast<QMouseEvent*>(event)->pos());
    } else if (watched == mini_widget_menu_ && mini_widget_menu_) {
        if (type == QEvent::Show) {
            // Clears a highlight left from the last time the submenu was open.
            for (QWidgetAction* row : mini_bar_rows_) {
                QEvent leave(QEvent::Leave);
                if (row->defaultWidget()) QCoreApplication::sendEvent(row->defaultWidget(), &leave);
            }
        }
    } else if (watched == usr_menu_ && usr_menu_) {
        if (type == QEvent::Show) {
            emit userMenuShown(true);
            usr_menu_shown_ = true;
        } else if (type == QEvent::Hide) {
            emit userMenuShown(false);
            StartMenuGuard(usr_menu_timer_, &WindowMenus::OnUsrMenuGuard);
        }
    } else if (watched == record_menu_ && record_menu_) {
        if (type == QEvent::Show) {
            emit recordMenuShown(true);
            record_menu_shown_ = true;
        } else if (type == QEvent::Hide) {
            emit recordMenuShown(false);
            StartMenuGuard(record_menu_timer_, &WindowMenus::OnRecordMenuGuard);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Stopping the timer makes the guard a single shot; the next Hide starts it again. The other two
// guards work the same way.
void WindowMenus::OnSetMenuGuard() {
    set_menu_shown_ = false;
    set_menu_timer_->stop();
}

void WindowMenus::OnUsrMenuGuard() {
    usr_menu_shown_ = false;
    usr_menu_timer_->stop();
}

void WindowMenus::OnRecordMenuGuard() {
    record_menu_shown_ = false;
    record_menu_timer_->stop();
}

// exec blocks in its own event loop until the menu closes, so other events, and the signal of a
// chosen entry, are handled before it returns. A call during the guard time or before Build
// returns at once.
void WindowMenus::ExecSetMenu(const QPoint& pos) {
    if (!set_menu_shown_ && set_menu_) set_menu_->exec(pos);
}

void WindowMenus::ExecUserMenu(const QPoint& pos) {
    if (!usr_menu_shown_ && usr_menu_) usr_menu_->exec(pos);
}

void WindowMenus::ExecRecordMenu(const QPoint& pos) {
    if (!record_menu_shown_ && record_menu_) record_menu_->exec(pos);
}

void WindowMenus::ShowTrayRecordState(int state) {
    // Asks the action, not the row: its visibility is a flag of its own and stays true while the
    // menu is closed, when the row widget is not visible.
    if (tray_stop_action_ && !tray_stop_action_->isVisible() && state != RECORD_STATE_STOPED) {
        if (tray_stop_row_) tray_stop_row_->show();
        tray_stop_action_->setVisible(true);
    }
    // The start row doubles as pause and resume: it offers pause while recording and resume while
    // paused. Other states leave it alone. Only the paused state sets the tray icon here; during
    // recording BlinkTick changes it.
    if (tray_start_row_ && state == RECORD_STATE_STARTED) {
        tray_start_row_->setIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_push.png")));
        tray_start_row_->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_push.png")));
        tray_start_row_->setText(QString::fromUtf8("暂停录制"));
    } else if (tray_start_row_ && state == RECORD_STATE_PAUSED) {
        tray_start_row_->setIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_play.png")));
        tray_start_row_->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_play.png")));
        tray_start_row_->setText(QString::fromUtf8("继续录制"));
        if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_unnormal_push.png")));
    }
}

void WindowMenus::ShowTrayRecordEnded() {
    // The visible stop entry marks a recording as shown, so a repeated call, or one without an
    // earlier ShowTrayRecordState, changes nothing.
    if (!tray_stop_action_ || !tray_stop_action_->isVisible()) return;
    if (tray_stop_row_) tray_stop_row_->hide();
    tray_stop_action_->setVisible(false);
    if (tray_start_row_) {
        tray_start_row_->setIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_start.png")));
        tray_start_row_->setHoverIcon(QPixmap(QStringLiteral(":/menu/images/menu_icon_luzhi_start.png")));
        tray_start_row_->setText(QString::fromUtf8("开始录制"));
    }
    if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_normal.png")));
}

// With a tick each 50 ms the recording icon appears at tick 10 (500 ms) and the normal one at tick
// 20 (1 s), where the count restarts, so one blink takes a second. Ending a recording does not
// reset the count, so the next one continues from where it stood.
void WindowMenus::BlinkTick() {
    ++g_trayBlinkTicks;
    if (g_trayBlinkTicks == 10) {
        if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_unnormal_ing.png")));
    } else if (g_trayBlinkTicks >= 20) {
        if (tray_icon_) tray_icon_->setIcon(QIcon(QStringLiteral(":/tray/images/icon_logo_normal.png")));
        g_trayBlinkTicks = 0;
    }
}

void WindowMenus::SetRecordEntriesDisabled(bool disabled) {
    if (!tray_start_row_ || !tray_stop_row_) return;
    // The property changes just when the state really switches, which is why the rows are compared
    // before setDisabled alters them. It holds the strings "true" and "false", not booleans, and
    // readers must compare it so. The actions need no null check, as Build creates them together
    // with the rows.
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

// Changes the row and the action together, as Build does when it hides the entry.
void WindowMenus::ShowStreamEntry(bool shown) {
    if (tray_stream_row_) tray_stream_row_->setVisible(shown);
    if (tray_stream_action_) tray_stream_action_->setVisible(shown);
}

QString WindowMenus::StreamEntryText() const { return tray_stream_row_ ? tray_stream_row_->text() : QString(); }

void WindowMenus::SetStreamEntryText(const QString& text) {
    if (tray_stream_row_) tray_stream_row_->setText(text);
}

void WindowMenus::SetHideBarChecked(bool checked) {
    if (hide_bar_row_) hide_bar_row_->setChecked(checked);
}

// False before Build as well, so it cannot tell an unchecked row from a missing one.
bool WindowMenus::HideBarChecked() const { return hide_bar_row_ && hide_bar_row_->isChecked(); }

void WindowMenus::SetUpdateCheckEnabled(bool enabled) {
    // Disables the action itself, so the entry cannot emit updateCheckChosen while it is off.
    if (update_check_action_) update_check_action_->setEnabled(enabled);
}
