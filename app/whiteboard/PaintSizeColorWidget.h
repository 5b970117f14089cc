#pragma once

// The pen popup of a tool bar: four pen widths and eight colours. It only
// reports the id chosen (SizeChanged with the width 2, 4, 6 or 8;
// ColorChanged with 11-18); the tool bar turns it into the pen. A check mark
// lies over the chosen colour; it takes the clicks on the colour it covers.
// Created by its tool bar as child, shown and closed by it. GUI thread.

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
namespace Ui {
class SizeColorWidget;
}

class PaintSizeColorWidget : public QWidget {
    Q_OBJECT
public:
    explicit PaintSizeColorWidget(QWidget* parent);
    ~PaintSizeColorWidget() override;

    // Moves the mark onto the colour of id 11-18, for any other id onto the
    // checked colour. Checks nothing, emits nothing.
    void ShowColorMark(int id);
    // Checks the button of width 2, 4, 6 or 8; other widths change nothing.
    // Emits nothing.
    void CheckSizeButton(int px);

signals:
    void ColorChanged(int id);
    void SizeChanged(int px);

public slots:
    void on_ColorRadioClicked(QAbstractButton* button);
    void on_ColorRadioClicked(int id);
    void on_SizeButtonClicked(int id);

private:
    Ui::SizeColorWidget* m_ui;
    QButtonGroup* m_colorGroup;
    QButtonGroup* m_sizeGroup;
};
