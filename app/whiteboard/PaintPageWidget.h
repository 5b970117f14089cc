#pragma once

// The whiteboard's page bar under the board: previous page, "n/total",
// next page and add page. Frameless translucent tool window, child of the
// board, which creates, places, shows and hides it. GUI thread.

#include <QWidget>

class QLabel;
class QPushButton;
class WhiteBlackBoardWidget;

namespace Ui {

class PaintPageWidget {
public:
    QWidget* widget = nullptr;
    QLabel* pageLabel = nullptr;
    QLabel* LineLabel = nullptr;
    QLabel* LineLabel_2 = nullptr;
    QPushButton* preButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* addButton = nullptr;

    void setupUi(QWidget* top);
};

}  // namespace Ui

class PaintPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit PaintPageWidget(QWidget* parent);

    void SetBoard(WhiteBlackBoardWidget* board) { m_board = board; }
    // Label text and button states from the board's current page and count.
    void UpdatePageLabel();

    QLabel* PageLabel() const { return m_ui.pageLabel; }
    QPushButton* PreButton() const { return m_ui.preButton; }
    QPushButton* NextButton() const { return m_ui.nextButton; }
    QPushButton* AddButton() const { return m_ui.addButton; }

private slots:
    void on_preBoard();
    void on_nextBoard();
    void on_addBoard();

private:
    Ui::PaintPageWidget m_ui;
    WhiteBlackBoardWidget* m_board = nullptr;
};
