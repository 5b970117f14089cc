#include "app/shell/AppFonts.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));

    QMainWindow window;
    window.setWindowTitle(QString::fromUtf8("星帆录制工具"));
    auto* label = new QLabel(QString::fromUtf8("星帆录制工具"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(800, 520);
    window.show();
    return app.exec();
}
