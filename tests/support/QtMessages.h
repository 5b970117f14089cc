#pragma once

// The messages Qt and the code under test print while an instance lives (its
// warnings, debug lines, criticals), taken instead of printed: what a user's
// console would show. One instance at a time; messages from any thread.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace testsupport {

class QtMessages {
public:
    QtMessages() {
        Current() = this;
        m_previous = qInstallMessageHandler(&QtMessages::Handle);
    }
    ~QtMessages() {
        qInstallMessageHandler(m_previous);
        Current() = nullptr;
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    // Every message so far, one a line, "category: text" as Qt prints it.
    QString Text() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines.join(QLatin1Char('\n'));
    }

private:
    static QtMessages*& Current() {
        static QtMessages* current = nullptr;
        return current;
    }
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        QtMessages* self = Current();
        if (!self) return;
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        std::lock_guard<std::mutex> guard(self->m_mutex);
        self->m_lines << (category.isEmpty() || category == QLatin1String("default") ? text
                                                                                    : category + ": " + text);
    }

    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

}  // namespace testsupport
