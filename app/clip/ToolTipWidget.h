#pragma once

#include <QWidget>

class QLabel;

// The small white time tip that the clip editor shows above a range handle or
// a clip node: a 72 x 32 window around a 64 x 24 box with a soft shadow.
class ToolTipWidget : public QWidget {
    Q_OBJECT
public:
    explicit ToolTipWidget(QWidget* parent = nullptr);
    void setTipText(const QString& text);
    QString tipText() const;

private:
    QWidget* widget;
    QLabel* label;
};
