#pragma once

#include "app/widgets/FramelessDialog.h"

class QPushButton;

// "关于软件": logo, product name, version and the links to the user agreement
// and the privacy policy. Made once by the main window and run modally from
// its about command; closed only by its close button or closeAboutDialog,
// which also lift the main window's mask. Dragged by a left-button press on
// the panel, not in the transparent margin. GUI thread.
class AboutDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
    ~AboutDialog() override;

    void closeAboutDialog() { on_closeAboutDialog(); }

private slots:
    void on_closeAboutDialog();
    void on_OpenUserLicense();
    void on_OpenPrivacyLicense();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();

    QWidget* m_pShadow = nullptr;
    QPushButton* m_pClose = nullptr;
    QPushButton* m_pUser = nullptr;
    QPushButton* m_pPrivacy = nullptr;
};
