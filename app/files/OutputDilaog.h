#pragma once

#include "app/widgets/FramelessDialog.h"

class IMaskPort;
class QString;
class Ui_outputLocationDialog;

// Shows one folder path read-only under a title: where a finished upload
// went. Frameless, window-modal over its parent, shown (not run); dragged by
// its panel; Escape does not close it; its close button only hides it. GUI
// thread.
class OutputDilaog : public FramelessDialog {
    Q_OBJECT
public:
    explicit OutputDilaog(QWidget* parent, IMaskPort* mask = nullptr);
    ~OutputDilaog() override;

    // The path elided at the right to 335 pixels, whole in the tool tip.
    void setPath(const QString& path);
    void setTitle(const QString& title);
    Ui_outputLocationDialog* form() const { return ui; }

private slots:
    void on_closePathDialog();

private:
    Ui_outputLocationDialog* ui;
    IMaskPort* m_mask;
};
