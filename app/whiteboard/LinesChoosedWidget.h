#pragma once

// The line-style popup of a tool bar: solid line, dashed line, arrow and wave
// line. A choice makes that line the current drawing shape (g_drawShape 1-4)
// and tells the tool bar, which shows it on its line button. Each tool bar
// has its own, so the choice is kept per tool bar. GUI thread.

#include <QWidget>

namespace Ui {
class LinesWidget;
}

class LinesChoosedWidget : public QWidget {
    Q_OBJECT
public:
    explicit LinesChoosedWidget(QWidget* parent);
    ~LinesChoosedWidget() override;

    // The checked line type becomes g_drawShape; with none checked the solid
    // line is checked (without a click) and chosen.
    void SyncLineTool();

signals:
    // The line type clicked: 0 solid, 1 dashed, 2 arrow, 3 wave.
    void ChangeLines(int line);

private:
    void OnLineClicked(int line);

    Ui::LinesWidget* m_ui;
};
