#pragma once

// A top-level window built from a skin: the skin file GetSkinFile() in the
// folder GetSkinFolder() below the global resource folder. Create() builds
// the controls, gives the window the skin's size and calls InitWindow(); the
// window's close (title-bar button, Alt+F4) arrives as OnSysCommand(kScClose)
// and closes nothing by itself. GUI thread only.

#include <QString>
#include <QWidget>

namespace ui {

class Box;

constexpr int kScClose = 0xF060;  // the system close command

class WindowImplBase : public QWidget {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    virtual QString GetWindowClassName() const = 0;
    virtual QString GetSkinFolder() const = 0;
    virtual QString GetSkinFile() const = 0;

    // Builds the skin; false with *error when it cannot be read or built.
    bool Create(QString* error);
    void CenterWindow();

    // The control of that name and kind below the window; null when missing.
    template <typename T>
    T* FindControl(const QString& name) const {
        // The controls carry no meta-object of their own: the kind is checked
        // by the language, not by qobject_cast.
        for (QWidget* widget : findChildren<QWidget*>(name)) {
            if (T* control = dynamic_cast<T*>(widget)) return control;
        }
        return nullptr;
    }

protected:
    // Called once the skin's controls exist.
    virtual void InitWindow() {}
    // kScClose for the window's close; true when handled.
    virtual bool OnSysCommand(int command) = 0;

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    Box* m_root = nullptr;
};

}  // namespace ui
