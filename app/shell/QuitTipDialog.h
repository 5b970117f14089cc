#pragma once

#include "app/widgets/FramelessDialog.h"

class QLabel;
class QPushButton;
class QWidget;

// The form "QuitTipWidget" of the quit confirmation.
class Ui_QuitTipWidget {
public:
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QPushButton* ensureQuitButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void setupUi(QDialog* dlg);
    void retranslateUi(QDialog* dlg);
};

// "是否退出星帆录制工具？" with the reason below; the answer goes back to the
// main window with the kind of tip (0 recording would be deleted, 1 upload
// paused on quitting, 2 upload paused on logout). GUI thread.
class QuitTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit QuitTipDialog(QWidget* parent);
    ~QuitTipDialog() override;

    void SetTipText(const QString& text, int kind);
    int Kind() const { return m_iKind; }
    Ui_QuitTipWidget* form() const { return ui; }

public slots:
    void on_EnsureQuit();
    void on_cancelQuit();

private:
    Ui_QuitTipWidget* ui;
    int m_iKind = -1;
};
