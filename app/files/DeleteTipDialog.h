#pragma once

#include "app/widgets/FramelessDialog.h"

class QLabel;
class Ui_DeleteTipWidget;

// The confirm and error tip of the recordings list: one instance, shown again
// for each of 13 tip kinds. The kind sets the two lines and what "确定" does
// on the list; "取消" closes. Window-modal over the list, never exec()'d.
// Dragged anywhere, Escape ignored.
class DeleteTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    static constexpr int kFirstKind = 1;
    static constexpr int kLastKind = 13;

    explicit DeleteTipDialog(QWidget* parent);
    ~DeleteTipDialog() override;

    void setCancelVisible(bool visible);
    // Stores the kind and sets both lines; count is used by kinds 9 and 10.
    // A kind outside 1..13 changes neither line.
    void setTipType(int kind, int count);
    int tipType() const { return m_iTipType; }
    Ui_DeleteTipWidget* form() const { return ui; }

private slots:
    void on_Ensure();

private:
    // The lines are 321 pixels wide, and may grow up to the panel's inner
    // edge for a text that needs it.
    static constexpr int kLineWidth = 321;
    static constexpr int kLineMaxWidth = 352;
    void SetLine(QLabel* line, const QString& text);

    Ui_DeleteTipWidget* ui;
    int m_iTipType = 0;
};
