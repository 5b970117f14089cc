#pragma once

#include <QDialog>
#include <QPoint>

class Ui_DeleteTipWidget;

// The notice with which the main window refuses a recording: the output
// folder is missing, or the machine cannot record at the highest quality.
// One instance per process (GetRecordErrorDialog). GUI thread.
class RecordErrorDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecordErrorDialog(QWidget* parent);
    ~RecordErrorDialog() override;

    // true: output folder missing; false: quality not supported.
    void SetErrorType(bool folderMissing);
    bool ErrorType() const { return m_bFolderMissing; }
    Ui_DeleteTipWidget* form() const { return ui; }

public slots:
    void on_EnsureRecord();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Ui_DeleteTipWidget* ui;
    QPoint m_dragOffset;
    bool m_bFolderMissing = false;
};

// The single instance, made with that parent on first use.
RecordErrorDialog* GetRecordErrorDialog(QWidget* parent);
