#pragma once

#include <QMenu>
#include <QWidget>

class QLabel;

// A menu that stays open when the triggered action's property "canHideMenu"
// reads "false".
class MyTrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit MyTrayMenu(QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// One menu row: icon, text, right-hand picture and a check mark. The row is
// the default widget of a QWidgetAction; hovering gives it the #0091ff look.
class MyWidgetAction : public QWidget {
    Q_OBJECT
public:
    explicit MyWidgetAction(QWidget* parent = nullptr);

    void setIcon(const QString& picture);
    void setHoverIcon(const QString& picture);
    void setRightIcon(const QString& picture);
    void setText(const QString& text);
    QString text() const;
    // Icon at the left, text beside it.
    void initIconTextLayout();
    // Text with a check mark at the right.
    void initCheckLayout();
    void setChecked(bool checked);
    bool isChecked() const { return m_bChecked; }
    void setDisabled(bool disabled);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void ApplyLook(bool hover);

    QLabel* m_pIcon;
    QLabel* m_pText;
    QLabel* m_pRight;
    QString m_icon;
    QString m_hoverIcon;
    bool m_bCheckable = false;
    bool m_bChecked = false;
    bool m_bHover = false;
};
