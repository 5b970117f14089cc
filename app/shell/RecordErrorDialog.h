#pragma once

#include "app/widgets/FramelessDialog.h"

class Ui_DeleteTipWidget;

// The kinds of notice, in the main window's numbering.
enum RecordErrorKind {
    RECORD_ERROR_QUALITY = 0,         // the highest quality needs a hardware encoder
    RECORD_ERROR_FOLDER_MISSING = 1,  // the output folder does not exist
    RECORD_ERROR_START_FAILED = 2,    // the recording could not be started
    RECORD_ERROR_WRITE_FAILED = 3,    // the file could not be written; the recording ended
    RECORD_ERROR_NEXT_FILE = 4,       // a follow-up file could not be made; the recording ended
    RECORD_ERROR_NOTHING_SAVED = 5,   // writing failed before the first picture; nothing was kept
};

// The notice with which the main window refuses or ends a recording: the
// output folder is missing, the machine cannot record at the highest quality,
// the recording would not start, or writing it failed. One instance per
// process (GetRecordErrorDialog). GUI thread.
class RecordErrorDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit RecordErrorDialog(QWidget* parent);
    ~RecordErrorDialog() override;

    // true: output folder missing; false: quality not supported.
    void SetErrorType(bool folderMissing);
    bool ErrorType() const { return m_bFolderMissing; }
    // Any RecordErrorKind; an unknown kind counts as a failed start.
    void SetErrorKind(int kind);
    int ErrorKind() const { return m_iKind; }
    Ui_DeleteTipWidget* form() const { return ui; }

public slots:
    void on_EnsureRecord();

private:
    Ui_DeleteTipWidget* ui;
    bool m_bFolderMissing = false;
    int m_iKind = RECORD_ERROR_QUALITY;
};

// The single instance, made with that parent on first use.
RecordErrorDialog* GetRecordErrorDialog(QWidget* parent);
