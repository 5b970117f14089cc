/*
 * Offers four line styles as radio buttons and turns the chosen index into g_drawShape by adding
 * it to kShapeLine. A click goes through OnLineClicked, which also emits ChangeLines; SyncLineTool
 * writes the same global from the checked button without a signal. Both depend on the button order
 * matching the order of the shape kinds.
 */
#include "app/whiteboard/LinesChoosedWidget.h"

#include <QCoreApplication>
#include <QRadioButton>

#include "app/whiteboard/WhiteboardResources.h"
#include "app/whiteboard/WhiteboardState.h"

namespace Ui {

// Form "LinesWidget".
class LinesWidget {
public:
    QWidget* widget;
    QRadioButton* LineRadioButton;
    QRadioButton* DotRadioButton;
    QRadioButton* ArrowRadioButton;
    QRadioButton* WaveRadioButton;

    // The array order defines the line index used throughout, so a reordering changes which shape
    // a button selects. The index must be 0 to 3; it is not checked.
    QRadioButton* button(int line) const {
        QRadioButton* const buttons[] = {LineRadioButton, DotRadioButton, ArrowRadioButton, WaveRadioButton};
        return buttons[line];
    }

    void setupUi(QWidget* form) {
        if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("LinesWidget"));
        form->resize(169, 54);
        form->setFocusPolicy(Qt::StrongFocus);
        form->setWindowTitle(QCoreApplication::translate("LinesWidget", "Form"));
        widget = new QWidget(form);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setGeometry(0, 0, 169, 54);
        widget->setFocusPolicy(Qt::StrongFocus);
        widget->setStyleSheet(QStringLiteral(
            "QWidget#widget{background-color: rgb(70, 70, 70);border-color: rgb(255, 255, 255);"
            "border-style: solid;border-width: 1px;border-radius: 5px;}"));
        // The buttons are 24 wide and start 39 apart, which leaves gaps of 15.
        LineRadioButton = make("LineRadioButton", 16, "icon_zk_zhix");
        DotRadioButton = make("DotRadioButton", 55, "icon_zk_xux");
        ArrowRadioButton = make("ArrowRadioButton", 94, "icon_zk_jiant");
        WaveRadioButton = make("WaveRadioButton", 133, "icon_zk_bolx");
    }

private:
    QRadioButton* make(const char* name, int x, const char* image) {
        auto* b = new QRadioButton(widget);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 15, 24, 24);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setEnabled(true);
        b->setCheckable(true);
        // Exclusive among the buttons with the same parent, so no button group is needed.
        b->setAutoExclusive(true);
        b->setText(QString());
        b->setIconSize(QSize(16, 16));
        const QString normal = QStringLiteral(":/toolbar/images/%1.png").arg(QLatin1String(image));
        const QString selected = QStringLiteral(":/toolbar/images/%1_sel.png").arg(QLatin1String(image));
        // The indicator fills the whole 24 by 24 button and carries the picture. Hover and checked
        // share the second picture, so %2 occurs twice and both places are filled.
        b->setStyleSheet(QStringLiteral("QRadioButton::indicator{width:24px;height:24px;image:url(%1);}"
                                        "QRadioButton::indicator:hover{image:url(%2);}"
                                        "QRadioButton::indicator:checked{image:url(%2);}")
                             .arg(normal, selected));
        return b;
    }
};

}  // namespace Ui

LinesChoosedWidget::LinesChoosedWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui::LinesWidget) {
    InitWhiteboardResources();
    m_ui->setupUi(this);
    // Qt::Tool makes this a window of its own although it has a parent.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Lets the corners outside the inner widget's rounded border show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    // Connected to clicked, which setChecked does not emit, so SyncLineTool can check a button
    // without ending up in OnLineClicked.
    for (int line = 0; line < 4; ++line)
        connect(m_ui->button(line), &QRadioButton::clicked, this, [this, line] { OnLineClicked(line); });
}

// Frees only the struct of pointers; the widgets in it are children and go with this widget.
LinesChoosedWidget::~LinesChoosedWidget() { delete m_ui; }

void LinesChoosedWidget::OnLineClicked(int line) {
    // Set before the signal, so that a directly connected slot already sees the new shape.
    g_drawShape = kShapeLine + line;
    emit ChangeLines(line);
}

void LinesChoosedWidget::SyncLineTool() {
    for (int line = 0; line < 4; ++line) {
        if (m_ui->button(line)->isChecked()) {
            g_drawShape = kShapeLine + line;
            return;
        }
    }
    // Reached only when no button is checked, for example before the first choice.
    m_ui->LineRadioButton->setChecked(true);
    g_drawShape = kShapeLine;
}
