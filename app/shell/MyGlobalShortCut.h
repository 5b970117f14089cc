#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class QWidget;
class MyGlobalShortCut;

// Native event filter of one shortcut: turns the press of its registered key
// into the shortcut's activated(). GUI thread.
class MyWinEventFilter : public QAbstractNativeEventFilter {
public:
    explicit MyWinEventFilter(MyGlobalShortCut* shortcut);
    // True when the event was the owner's hot key (it is consumed then).
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    MyGlobalShortCut* m_shortcut;
};

// One system-wide hot key built from a key-sequence text such as "Ctrl+B":
// registered from construction to destruction, activated() on every press,
// whichever program has the focus. Only the first key of a sequence counts.
// GUI thread only.
class MyGlobalShortCut : public QObject {
    Q_OBJECT
public:
    // (virtual-key code, modifier flags)
    using KeyPair = QPair<quint32, quint32>;

    // Registers the key at once; *registered (when given) receives whether the
    // system accepted it. window is the creator and does not become the parent:
    // the creator deletes the shortcut itself.
    explicit MyGlobalShortCut(const QString& key, QWidget* window = nullptr, bool* registered = nullptr);
    ~MyGlobalShortCut() override;

    // The outcome of the registration made by the constructor.
    bool isRegistered() const { return m_registered; }

    bool RegisterHotKey();
    bool UnregisterHotKey();

    // Virtual-key code of a toolkit key (0 for keys without one) and modifier
    // flags (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8) of toolkit modifiers.
    static quint32 nativeKeycode(Qt::Key key);
    static quint32 nativeModifiers(Qt::KeyboardModifiers modifiers);

signals:
    void activated();

private:
    friend class MyWinEventFilter;

    QMap<KeyPair, MyGlobalShortCut*> m_shortcuts;
    MyWinEventFilter* m_filter = nullptr;
    QKeySequence m_keySequence;
    Qt::Key m_key = Qt::Key(0);
    Qt::KeyboardModifiers m_modifiers;
    bool m_registered = false;
};
