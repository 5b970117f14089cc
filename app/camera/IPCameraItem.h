#pragma once

// One row of the network-camera list: the camera's name, an on/off switch
// and a more button. The row holds no camera logic: the switch and the more
// button hand the row to the camera panel, which alone sets the switch state.
// GUI thread.

#include <QListWidgetItem>
#include <QObject>
#include <QString>

#include <string>

class QFont;
class QLabel;
class QPushButton;

class IPCameraItem : public QObject, public QListWidgetItem {
    Q_OBJECT
public:
    // Names this wide or wider in 14-point "微软雅黑" end in an ellipsis.
    static constexpr int kElideWidth = 315;

    explicit IPCameraItem(QListWidget* view = nullptr, int type = 0);

    // Builds the 38-pixel row and installs it as this item's widget in list.
    void initItemWidget(QListWidget* list, const QString& name);
    void setSwitchState(bool on);
    bool isSwitchOn() const { return m_switchOn; }
    void setUid(const std::string& uid) { m_uid = uid; }
    std::string getUid() const { return m_uid; }
    void setName(const QString& name);
    // The name label's text, as shown.
    QString shownName() const;

    static QString elideText(const QFont& font, const QString& text, int width);

    QPushButton* switchButton() const { return m_switchButton; }
    QPushButton* moreButton() const { return m_moreButton; }

private slots:
    void on_switchBtnClick();
    void on_editBtnClick();

private:
    QWidget* m_rowWidget = nullptr;
    QPushButton* m_switchButton = nullptr;
    QPushButton* m_moreButton = nullptr;
    QLabel* m_nameLabel = nullptr;
    bool m_switchOn = false;
    std::string m_uid;
};
