#pragma once

#include <QRect>

#include "app/widgets/FramelessDialog.h"

class QLabel;
class QPushButton;
class QWidget;

// The form "LmTipDialog".
class Ui_LmTipDialog {
public:
    QWidget* widget = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* tipTextLabe = nullptr;
    QPushButton* EnsureButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QLabel* supplementLabel = nullptr;

    void setupUi(QDialog* dlg);
    void retranslateUi(QDialog* dlg);
};

// A small frameless, draggable, modal notice: icon, tip text, optional second
// line, confirm and cancel buttons. Escape does not close it. GUI thread.
class LmTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit LmTipDialog(QWidget* parent);
    ~LmTipDialog() override;

    // 0 warning, 1 error; other values leave the icon.
    void SetIconType(int kind);
    void SetTipText(const QString& text);
    void SetSupplementText(const QString& text);
    void SetEnsureText(const QString& text);
    void SetCancelText(const QString& text);
    void SetEnsureVisible(bool visible);
    void SetCancelVisible(bool visible);
    void SetEnsureGeometry(int x, int y, int width, int height);
    void SetCancelGeometry(int x, int y, int width, int height);
    // The body becomes w x h, the dialog (w + 20) x (h + 20).
    void SetTipSize(int w, int h);
    // Centres the dialog in rect (size kept, no clamping) and runs it modally.
    void ShowCenteredIn(const QRect& rect);

    Ui_LmTipDialog* form() const { return ui; }

signals:
    void LmTipEnsure();
    void LmTipCancel();

public slots:
    void on_Ensure();
    void on_Cancel();

private:
    Ui_LmTipDialog* ui;
};
