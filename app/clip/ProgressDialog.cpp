/*
 * Shows a small window over the clip editor while an export runs, turning the editor's signals
 * into a bar value and a percentage text. on_progress moves both, on_finishClip fills them and
 * then runs the finish dialog, and the close button asks for a pause and then runs the quit
 * dialog. The constructor builds the widgets by hand at fixed positions and connects to the editor
 * found through GetClipDialog, so the editor has to exist by then. Both follow-up dialogs are made
 * up front and kept for reuse.
 */
#include "app/clip/ProgressDialog.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/clip/ClipDialog.h"
#include "app/clip/ClipNotices.h"

namespace {

ProgressDialog* g_pProgressDialog = nullptr;

}  // namespace

ProgressDialog* GetProgressDialog() { return g_pProgressDialog; }

ProgressDialog::ProgressDialog(QWidget* parent, IMaskPort* mask, IClipPort* clip) : FramelessDialog(parent) {
    g_pProgressDialog = this;
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(QStringLiteral("ProgressDialog"));
    resize(430, 158);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    // The 410 x 138 panel leaves 10 pixels free on all four sides of the 430 x 158 window. Inside
    // it the title takes 36 pixels and the body 102, which add up to 138, so a change to one
    // height needs the others adjusted.
    central->setGeometry(10, 10, 410, 138);

    m_title = new QWidget(central);
    m_title->setObjectName(QStringLiteral("titleWidget"));
    m_title->setGeometry(0, 0, 410, 36);
    m_title->setStyleSheet(QStringLiteral("#titleWidget{border-image: url(:/record/images/bg_top.png); "
                                          "border-top-left-radius: 8px; border-top-right-radius: 8px;}"));
    auto* title = new QLabel(QString::fromUtf8("视频剪辑"), m_title);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setGeometry(10, 9, 56, 18);
    QFont titleFont(QStringLiteral("Microsoft YaHei"));
    titleFont.setPixelSize(14);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    m_close = new QPushButton(m_title);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setGeometry(384, 10, 16, 16);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/title_bar/images/index_icon_colse.png);}"
                       "QPushButton:hover{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"
                       "QPushButton:pressed{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"));

    auto* body = new QWidget(central);
    body->setObjectName(QStringLiteral("mainWidget"));
    body->setGeometry(0, 36, 410, 102);
    body->setStyleSheet(QStringLiteral("#mainWidget{background-color: rgb(70, 70, 70); "
                                       "border-bottom-left-radius: 8px; border-bottom-right-radius: 8px;}"));
    m_bar = new QProgressBar(body);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setGeometry(20, 48, 370, 6);
    // The range equals the percentages that on_progress receives. QProgressBar ignores a value
    // outside its range, so callers have to stay within 0 to 100.
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral(
        "QProgressBar{background-color: #777777; border: none; border-radius: 3px;}"
        "QProgressBar::chunk{border-radius: 3px; "
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #38bbff, stop:1 #0091ff);}"));
    auto* tip = new QLabel(QString::fromUtf8("视频剪辑中，请耐心等待…"), body);
    tip->setObjectName(QStringLiteral("tipLabel"));
    tip->setGeometry(20, 64, 166, 18);
    tip->setFont(titleFont);
    tip->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));
    m_label = new QLabel(QStringLiteral("0%"), body);
    m_label->setObjectName(QStringLiteral("progressLabel"));
    m_label->setGeometry(302, 20, 54, 22);
    QFont percentFont(QStringLiteral("Microsoft YaHei"));
    percentFont.setPointSize(12);
    m_label->setFont(percentFont);
    m_label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));

    SetPanel(central, 8, kTipShadow);
    // The flags already set are kept and one is added. Changing window flags hides a visible
    // widget, so this belongs here, before the first show.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::WindowModal);
    SetDragArea(DragArea::Band, m_title);

    m_quitDialog = new QuitClipDialog(this);
    m_finishDialog = new FinishClipDialog(this, mask, clip);

    connect(m_close, &QPushButton::clicked, this, &ProgressDialog::on_closeDialog, Qt::UniqueConnection);
    // Without an editor the window still opens and can be closed, but nothing moves its bar.
    if (ClipDialog* editor = GetClipDialog()) {
        connect(editor, &ClipDialog::progress, this, &ProgressDialog::on_progress);
        connect(editor, &ClipDialog::finishClip, this, &ProgressDialog::on_finishClip);
    }
}

ProgressDialog::~ProgressDialog() {
    // The comparison keeps a newer instance reachable when an older one is destroyed after it.
    if (g_pProgressDialog == this) g_pProgressDialog = nullptr;
}

void ProgressDialog::on_progress(int value) {
    m_bar->setValue(value);
    // repaint draws at once instead of waiting for the event loop, so the bar moves even when the
    // thread is busy right after this call.
    m_bar->repaint();
    m_label->setText(QString::number(value) + QLatin1Char('%'));
}

void ProgressDialog::on_closeDialog() {
    if (!m_quitDialog) return;
    // The pause has to go out before exec, which blocks until the quit dialog is closed. Going on
    // or stopping is then requested through EmitPauseClip and EmitStopClip.
    emit pauseClip(true);
    CentreOverFrame(m_quitDialog, this);
    m_quitDialog->exec();
}

void ProgressDialog::on_finishClip() {
    // The end state is set here, so it doesn't depend on a last progress signal carrying 100.
    m_bar->setValue(100);
    m_bar->repaint();
    m_label->setText(QStringLiteral("100%"));
    if (!m_finishDialog) return;
    CentreOverFrame(m_finishDialog, this);
    m_finishDialog->exec();
}
