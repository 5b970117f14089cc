/*
 * Builds a small message box at fixed coordinates and lets callers adjust its texts, icon, buttons
 * and size before showing it. The form object creates the child widgets and keeps pointers to
 * them; the dialog hands the inner panel to its frameless base class and connects the two buttons.
 * ShowCenteredIn then blocks until the box closes. The answer reaches the caller through the
 * signals LmTipEnsure and LmTipCancel, since the result of exec() is dropped.
 */
#include "app/widgets/LmTipDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace {

const char kWarningIcon[] = "border-image: url(:/record/images/box_icon_warning.png);";
const char kErrorIcon[] = "border-image: url(:/record/images/box_icon_error.png);";

QFont ButtonFont() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setWeight(50);
    // Sets the weight back to normal, so this call and not the one above decides the final weight.
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// Both buttons share the row at y 62 and the size 60 x 32. The maximum size also binds later
// geometry changes: a width of 80 passed to SetEnsureGeometry ends up as 60.
QPushButton* MakeButton(QWidget* parent, const char* name, int x, const char* colours) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 62, 60, 32);
    button->setMaximumSize(60, 32);
    button->setFont(ButtonFont());
    button->setCursor(Qt::PointingHandCursor);
    // Neither Tab nor a click moves the keyboard focus onto the button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QString::fromLatin1(colours));
    return button;
}

}  // namespace

void Ui_LmTipDialog::setupUi(QDialog* dlg) {
    if (dlg->objectName().isEmpty()) dlg->setObjectName(QStringLiteral("LmTipDialog"));
    dlg->resize(430, 134);
    widget = new QWidget(dlg);
    widget->setObjectName(QStringLiteral("widget"));
    // Leaves a margin of 10 pixels on each side: 430 = 410 + 20 and 134 = 114 + 20. SetTipSize
    // keeps the same margin.
    widget->setGeometry(10, 10, 410, 114);
    // The #widget selector keeps the background and border from spreading to the labels and
    // buttons inside the panel.
    widget->setStyleSheet(QStringLiteral(
        "#widget{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); border-radius: 4px;}"));
    iconLabel = new QLabel(widget);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    iconLabel->setGeometry(20, 20, 24, 24);
    iconLabel->setStyleSheet(QString::fromLatin1(kWarningIcon));
    tipTextLabe = new QLabel(widget);
    tipTextLabe->setObjectName(QStringLiteral("tipTextLabe"));
    tipTextLabe->setGeometry(54, 22, 320, 20);
    tipTextLabe->setFont(QFont(QString::fromUtf8("微软雅黑"), 12));
    tipTextLabe->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    EnsureButton = MakeButton(widget, "EnsureButton", 260,
                              "QPushButton{color: white; background-color: #0091ff; border-radius: 4px; font-size: "
                              "14px;}QPushButton:hover{background-color: #26a1ff;}"
                              "QPushButton:pressed{background-color: #007bd9;}");
    CancelButton = MakeButton(widget, "CancelButton", 330,
                              "QPushButton{color: white; background-color: #777777; border-radius: 4px; font-size: "
                              "14px;}QPushButton:hover{background-color: #8b8b8b;}"
                              "QPushButton:pressed{background-color: #656565;}");
    supplementLabel = new QLabel(widget);
    supplementLabel->setObjectName(QStringLiteral("supplementLabel"));
    supplementLabel->setGeometry(54, 48, 200, 18);
    supplementLabel->setFont(ButtonFont());
    supplementLabel->setStyleSheet(
        QStringLiteral("color: rgb(204, 204, 204); font-size: 14px; font-family: \"Microsoft YaHei\";"));
    // Comes last because it writes to widgets created above.
    retranslateUi(dlg);
}

// Calling this again replaces texts set through SetTipText, SetEnsureText and SetCancelText. The
// supplement label gets no text here and stays empty until SetSupplementText.
void Ui_LmTipDialog::retranslateUi(QDialog* dlg) {
    auto tr = [](const char* text) { return QCoreApplication::translate("LmTipDialog", text); };
    dlg->setWindowTitle(tr("LmTipDialog"));
    tipTextLabe->setText(tr("提示"));
    EnsureButton->setText(tr("确定"));
    CancelButton->setText(tr("取消"));
}

LmTipDialog::LmTipDialog(QWidget* parent) : FramelessDialog(parent), ui(new Ui_LmTipDialog) {
    // Has to run first: the widget pointers used below are null until the form is built.
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &LmTipDialog::on_Ensure);
    connect(ui->CancelButton, &QPushButton::clicked, this, &LmTipDialog::on_Cancel);
}

// Frees only the holder of the pointers. The widgets are Qt children of the dialog and go with it.
LmTipDialog::~LmTipDialog() { delete ui; }

void LmTipDialog::SetIconType(int kind) {
    if (kind == 0) {
        ui->iconLabel->setStyleSheet(QString::fromLatin1(kWarningIcon));
    } else if (kind == 1) {
        ui->iconLabel->setStyleSheet(QString::fromLatin1(kErrorIcon));
    }
}

// The label is 320 pixels wide and does not wrap, so a longer line is cut off.
void LmTipDialog::SetTipText(const QString& text) { ui->tipTextLabe->setText(text); }

void LmTipDialog::SetSupplementText(const QString& text) { ui->supplementLabel->setText(text); }

void LmTipDialog::SetEnsureText(const QString& text) { ui->EnsureButton->setText(text); }

void LmTipDialog::SetCancelText(const QString& text) { ui->CancelButton->setText(text); }

// Hiding one button does not move the other; SetCancelGeometry can shift the one that stays.
void LmTipDialog::SetEnsureVisible(bool visible) { ui->EnsureButton->setVisible(visible); }

void LmTipDialog::SetCancelVisible(bool visible) { ui->CancelButton->setVisible(visible); }

// Coordinates count from the panel, not the dialog: x 260 here is x 270 in the dialog.
void LmTipDialog::SetEnsureGeometry(int x, int y, int width, int height) {
    ui->EnsureButton->setGeometry(x, y, width, height);
}

void LmTipDialog::SetCancelGeometry(int x, int y, int width, int height) {
    ui->CancelButton->setGeometry(x, y, width, height);
}

// Labels and buttons keep their places, so a smaller panel may need its buttons moved as well.
void LmTipDialog::SetTipSize(int w, int h) {
    ui->widget->setFixedSize(w, h);
    setFixedSize(w + 20, h + 20);
}

// rect is in screen coordinates, and the size must be final before the call. For a 430 x 134
// dialog and a 1000 x 700 rect at (100, 50), x is 100 + 285 = 385 and y is 50 + 283 = 333.
void LmTipDialog::ShowCenteredIn(const QRect& rect) {
    const int w = width();
    const int h = height();
    setGeometry(rect.x() + (rect.width() - w) / 2, rect.y() + (rect.height() - h) / 2, w, h);
    exec();
}

void LmTipDialog::on_Ensure() {
    // Directly connected slots run while the dialog is still open. They must not delete it,
    // because close() is still called on it afterwards.
    emit LmTipEnsure();
    close();
}

void LmTipDialog::on_Cancel() {
    emit LmTipCancel();
    close();
}
