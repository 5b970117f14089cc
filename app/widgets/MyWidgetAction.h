#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class Ui_MyWidgetAction;

// The row widget of the program's dark menus (default widget of a
// QWidgetAction): icon, text and a picture at the right edge; blue background
// while hovered, a check mark on checkable rows, a grey look when disabled.
// It has no signals and consumes no clicks: the menu triggers the action.
// The disabled look is the row's own state: the widget stays enabled, so the
// menu keeps deciding what a click does.
class MyWidgetAction : public QWidget {
    Q_OBJECT
public:
    explicit MyWidgetAction(QWidget* parent = nullptr);
    ~MyWidgetAction() override;

    void setIcon(const QPixmap& icon);
    // Shown while the cursor is on the row.
    void setHoverIcon(const QPixmap& icon);
    void setRightIcon(const QPixmap& picture);
    void setText(const QString& text);
    QString text() const;
    void setChecked(bool checked);
    bool isChecked() const { return m_bChecked; }
    void setDisabled(bool disabled);
    bool isDisabled() const { return m_bDisabled; }

    // Width 140: icon, text, right picture; the text keeps its colour.
    void initIconTextLayout();
    // Width 158: text, check mark at the right; the text keeps its colour.
    void initCheckLayout();
    // Width 125: text alone, checkable, blue when checked.
    void initTextOnlyLayout();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetTextColour(const char* colour);

    Ui_MyWidgetAction* ui;
    QPixmap m_icon;
    QPixmap m_hoverIcon;
    bool m_bCheckable = false;
    bool m_bTextColourFixed = false;
    bool m_bChecked = false;
    bool m_bDisabled = false;
};
