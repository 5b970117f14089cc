#pragma once

// The update prompt of the main window's own update check (form
// "NeedUpdateDialog", 450 x 338): the published version, the update notes in
// a scroll area, and "确定", which starts the updater with the session's
// command line and then asks the main window to quit; "取消" and the close
// button only close it. Escape does not close it; a left-button press
// anywhere drags it. Created once by the main window, filled and shown
// non-modally for each update found. GUI thread.

#include <QStringList>

#include "app/widgets/FramelessDialog.h"

class QLabel;
class QPushButton;
class QScrollArea;

class UpdateDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent);
    ~UpdateDialog() override;

    // "云雀课堂v" and the second '&'-field of versionInfo; one paragraph per
    // content line in a fresh label of width 410 as the scroll area's widget.
    void SetUpdateInfo(const QStringList& contents, const QString& versionInfo);

    QLabel* versionLabel() const { return m_versionLabel; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QPushButton* ensureButton() const { return m_ensureButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* closeButton() const { return m_closeButton; }

public slots:
    void on_ensureUpdate();

private:
    void BuildForm();

    QWidget* m_widget = nullptr;
    QLabel* m_versionLabel = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QPushButton* m_ensureButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
