#pragma once

// The main window's menus and its tray: the settings menu, the user menu and
// the record-area menu, each with a guard that keeps the click on its button
// that closed it from opening it again; the tray icon with its menu and the
// floating-bar submenu, whose rows show the recording and the stream. A
// chosen entry is told by a signal, for the window to act on. GUI thread.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

class AutoTimer;
class MyTrayMenu;
class MyWidgetAction;
class QMenu;
class QWidget;
class QWidgetAction;

class WindowMenus : public QObject {
    Q_OBJECT
public:
    // The menus belong to owner (their parent widget).
    explicit WindowMenus(QWidget* owner);
    ~WindowMenus() override;

    // The record-area menu's entries for a primary screen of that size.
    static QStringList RecordMenuEntries(const QSize& screen);

    // Builds the menus once: the record-area entries for screen, the
    // floating-bar row checked by hideBar, the stream row shown by
    // streamShown. False when they were built already.
    bool Build(const QRect& screen, bool hideBar, bool streamShown);
    // The tray icon once, with the tray menu.
    void BuildTray();
    // The tray icon goes (deferred).
    void ReleaseTray();

    // Each menu opens at pos unless it closed just now.
    void ExecSetMenu(const QPoint& pos);
    void ExecUserMenu(const QPoint& pos);
    void ExecRecordMenu(const QPoint& pos);

    // The tray's recording rows and icon for a recording state after a
    // switch; back to "start" once the recording ended.
    void ShowTrayRecordState(int state);
    void ShowTrayRecordEnded();
    // The icon of one blink step while recording (a tick of the window's
    // 50 ms timer).
    void BlinkTick();
    // The tray's recording rows greyed while an export runs.
    void SetRecordEntriesDisabled(bool disabled);
    // The stream row: shown with an address; its text "开启流媒体" or
    // "关闭流媒体" (empty without the row).
    void ShowStreamEntry(bool shown);
    QString StreamEntryText() const;
    void SetStreamEntryText(const QString& text);
    void SetHideBarChecked(bool checked);
    bool HideBarChecked() const;
    void SetUpdateCheckEnabled(bool enabled);

    // The guards' ends: the menu opens again on a click of its button.
    void OnSetMenuGuard();
    void OnUsrMenuGuard();
    void OnRecordMenuGuard();

signals:
    void settingsChosen();
    void updateCheckChosen();
    void aboutChosen();
    void logoutChosen();
    // An entry of the record-area menu, by its text, with the screen the
    // menu was built for.
    void recordAreaChosen(const QString& entry, const QRect& screen);
    void trayStartChosen();
    void trayStopChosen();
    void trayStreamChosen();
    void showMainChosen();
    void hideBarChosen();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    // The user menu or the record-area menu opened (true) or closed.
    void userMenuShown(bool shown);
    void recordMenuShown(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* MakeMenu(QMenu* menu, const QString& look);
    MyWidgetAction* AddMenuRow(QMenu* menu, const QString& text, const QString& icon, QWidgetAction** action,
                               QList<QWidgetAction*>* rows);
    void ForwardHover(QMenu* menu, const QList<QWidgetAction*>& rows, const QPoint& globalPos);
    void StartMenuGuard(AutoTimer* timer, void (WindowMenus::*slot)());

    QWidget* const owner_;
    QMenu* set_menu_ = nullptr;
    QMenu* usr_menu_ = nullptr;
    QMenu* record_menu_ = nullptr;
    bool set_menu_shown_ = false;
    bool usr_menu_shown_ = false;
    bool record_menu_shown_ = false;
    AutoTimer* set_menu_timer_ = nullptr;
    AutoTimer* usr_menu_timer_ = nullptr;
    AutoTimer* record_menu_timer_ = nullptr;

    QList<QWidgetAction*> set_usr_rows_;
    QList<QWidgetAction*> tray_rows_;
    QList<QWidgetAction*> mini_bar_rows_;

    QSystemTrayIcon* tray_icon_ = nullptr;
    MyTrayMenu* tray_menu_ = nullptr;
    QMenu* mini_widget_menu_ = nullptr;
    MyWidgetAction* tray_start_row_ = nullptr;
    MyWidgetAction* tray_stop_row_ = nullptr;
    MyWidgetAction* hide_bar_row_ = nullptr;
    MyWidgetAction* tray_stream_row_ = nullptr;
    QWidgetAction* tray_start_action_ = nullptr;
    QWidgetAction* tray_stop_action_ = nullptr;
    QWidgetAction* tray_stream_action_ = nullptr;
    QWidgetAction* hide_bar_action_ = nullptr;
    QWidgetAction* update_check_action_ = nullptr;

    friend class RECMainWindowTestAccess;
    friend class WindowMenusTestAccess;
};
