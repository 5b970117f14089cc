/*
 * Builds a small fixed-size message window by hand and hands it to the frameless base, which adds
 * the shadow and the dragging. The constructor fills the form first, because the base needs the
 * finished panel.
 */
#include "app/widgets/CheckUpdateDialog.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "app/widgets/TipLooks.h"
#include "app/widgets/WidgetsResources.h"

// Form "CheckUpdateWidget".
struct CheckUpdateDialog::Form {
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QPushButton* ensureButton = nullptr;

    void setupUi(QDialog* dialog) {
        dialog->setObjectName(QStringLiteral("CheckUpdateWidget"));
        dialog->resize(430, 136);
        dialog->setWindowTitle(QCoreApplication::translate("CheckUpdateWidget", "Form"));
        dialog->setStyleSheet(QString());
        widget = new QWidget(dialog);
        widget->setObjectName(QStringLiteral("widget"));
        // Leaves 10 pixels free on each side of the 430 x 136 window (10 + 410 + 10 and 10 + 116 +
        // 10), the room in which the shadow with blur radius 10 is drawn.
        widget->setGeometry(10, 10, 410, 116);
        widget->setStyleSheet(TipPanelLook("widget"));
        label = new QLabel(widget);
        label->setObjectName(QStringLiteral("label"));
        label->setGeometry(18, 23, 24, 24);
        label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_ok.png);"));
        label_2 = new QLabel(widget);
        label_2->setObjectName(QStringLiteral("label_2"));
        label_2->setGeometry(60, 15, 311, 40);
        QFont font(QString::fromUtf8("微软雅黑"));
        font.setPointSize(14);
        label_2->setFont(font);
        label_2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
        label_2->setText(QCoreApplication::translate("CheckUpdateWidget", "当前为最新版本的星帆录制工具"));
        ensureButton = MakeTipButton(widget, "ensureButton", "确定", QRect(330, 64, 60, 32), true, 14);
        ensureButton->setFocusPolicy(Qt::StrongFocus);
    }
};

CheckUpdateDialog::CheckUpdateDialog(QWidget* parent) : FramelessDialog(parent), ui(std::make_unique<Form>()) {
    InitWidgetsResources();
    // Must run before SetPanel: setupUi clears the dialog's style sheet, which would wipe out the
    // transparent background set there.
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ui->ensureButton, &QPushButton::clicked, this, &QDialog::close);
}

// Defined here, where Form is complete, since unique_ptr cannot delete an incomplete type.
CheckUpdateDialog::~CheckUpdateDialog() = default;
