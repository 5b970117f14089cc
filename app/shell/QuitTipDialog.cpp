/*
 * Builds the dialog that asks whether to quit and passes the answer to the main window. The caller
 * supplies the detail line and a kind number through SetTipText; the dialog only stores that
 * number and hands it back with either answer. Confirming grants permission and then starts the
 * quit, while declining withdraws permission and closes the dialog.
 */
#include "app/shell/QuitTipDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "app/shell/RECMainWindow.h"

void Ui_QuitTipWidget::setupUi(QDialog* dlg) {
    // A name the dialog already has is kept, so style rules that refer to it go on matching.
    if (dlg->objectName().isEmpty()) dlg->setObjectName(QStringLiteral("QuitTipWidget"));
    dlg->resize(430, 138);
    widget = new QWidget(dlg);
    widget->setObjectName(QStringLiteral("widget"));
    // Leaves 10 pixels free on every side of the panel: 10 + 410 + 10 = 430 across and 10 + 118 +
    // 10 = 138 down.
    widget->setGeometry(10, 10, 410, 118);
    // The rule selects by object name, so it depends on the name set above and keeps the border
    // and background off the child labels and buttons.
    widget->setStyleSheet(QStringLiteral(
        "#widget{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); border-radius: 4px;}"));
    label = new QLabel(widget);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(18, 18, 24, 24);
    label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    label_2 = new QLabel(widget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(60, 10, 311, 40);
    label_2->setFont(QFont(QString::fromUtf8("微软雅黑"), 14));
    label_2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    label_3 = new QLabel(widget);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setGeometry(60, 40, 311, 40);
    label_3->setFont(QFont(QString::fromUtf8("微软雅黑"), 12));
    label_3->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));
    const QFont buttonFont(QStringLiteral("Microsoft YaHei"));
    ensureQuitButton = new QPushButton(widget);
    ensureQuitButton->setObjectName(QStringLiteral("ensureQuitButton"));
    ensureQuitButton->setGeometry(276, 80, 52, 26);
    ensureQuitButton->setFont(buttonFont);
    ensureQuitButton->setCursor(Qt::PointingHandCursor);
    ensureQuitButton->setStyleSheet(QStringLiteral(
        "QPushButton{color: white; background-color: #0091ff; border-radius: 4px; font-size: 14px;"
        " font-family: \"Microsoft YaHei\";}"
        "QPushButton:hover{background-color: #26a1ff;}QPushButton:pressed{background-color: #007bd9;}"));
    CancelButton = new QPushButton(widget);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(340, 80, 52, 26);
    CancelButton->setFont(buttonFont);
    CancelButton->setCursor(Qt::PointingHandCursor);
    CancelButton->setStyleSheet(QStringLiteral(
        "QPushButton{color: white; background-color: #777777; border-radius: 4px; font-size: 14px;"
        " font-family: \"Microsoft YaHei\";}"
        "QPushButton:hover{background-color: #8b8b8b;}QPushButton:pressed{background-color: #656565;}"));
    retranslateUi(dlg);
}

// The literals are lookup keys in the "QuitTipWidget" context and appear as they stand when no
// translation is found, so changing one detaches its translation. label_3 is left out because its
// text comes from SetTipText.
void Ui_QuitTipWidget::retranslateUi(QDialog* dlg) {
    auto tr = [](const char* text) { return QCoreApplication::translate("QuitTipWidget", text); };
    dlg->setWindowTitle(tr("Form"));
    label_2->setText(tr("是否退出星帆录制工具？"));
    ensureQuitButton->setText(tr("是"));
    CancelButton->setText(tr("否"));
}

QuitTipDialog::QuitTipDialog(QWidget* parent) : FramelessDialog(parent), ui(new Ui_QuitTipWidget) {
    ui->setupUi(this);
    // Stays -1 until SetTipText is called; an answer given before that reports -1 to the main
    // window.
    m_iKind = -1;
    // The 4 repeats the border-radius in the panel's style sheet; change both together.
    SetPanel(ui->widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QuitTipDialog::on_cancelQuit, Qt::UniqueConnection);
    connect(ui->ensureQuitButton, &QPushButton::clicked, this, &QuitTipDialog::on_EnsureQuit, Qt::UniqueConnection);
}

// Frees only the struct of pointers; the widgets are Qt children of the dialog and go with it.
QuitTipDialog::~QuitTipDialog() { delete ui; }

void QuitTipDialog::SetTipText(const QString& text, int kind) {
    ui->label_3->setText(text);
    m_iKind = kind;
}

// Permission has to be set before DoQuitAction, with the same kind in both calls. Without a main
// window the press does nothing and the dialog stays open; closing it is not done here in either
// case.
void QuitTipDialog::on_EnsureQuit() {
    RECMainWindow* mainWindow = GetRECMainWindow();
    if (!mainWindow) return;
    mainWindow->SetQuitAllowed(true, m_iKind);
    mainWindow->DoQuitAction(m_iKind);
}

// Unlike confirming, this closes the dialog even when there is no main window to tell.
void QuitTipDialog::on_cancelQuit() {
    if (RECMainWindow* mainWindow = GetRECMainWindow()) mainWindow->SetQuitAllowed(false, m_iKind);
    close();
}
