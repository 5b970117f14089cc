#pragma once

// The form "PaintWidget" of the drawing surfaces: one QGraphicsView
// "graphicsView" filling a 960 x 560 widget through a margin-less layout.

#include <QCoreApplication>
#include <QGraphicsView>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui {

class PaintWidget {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QGraphicsView* graphicsView = nullptr;

    void setupUi(QWidget* form) {
        if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("PaintWidget"));
        form->resize(960, 560);
        form->setCursor(Qt::ArrowCursor);
        form->setStyleSheet(QString());
        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        graphicsView = new QGraphicsView(form);
        graphicsView->setObjectName(QStringLiteral("graphicsView"));
        verticalLayout->addWidget(graphicsView);
        form->setWindowTitle(QCoreApplication::translate("PaintWidget", "Form"));
    }
};

}  // namespace Ui
