/*
 * Carries an image watermark from a picked file to a saved scheme. A chosen path goes through
 * TakeInPicture, which checks the file size, has TakeInFile decode it beside the GUI thread, and
 * then sets path, picture and preview together. Saving passes the slider value and the path to the
 * settings dialog, and the form closes when the answer comes. The base class holds this flow; the
 * add and edit dialogs supply the hooks PictureChosen and PictureTaken, their button actions and
 * their way of closing. A null m_picture means that there is nothing to draw.
 */
#include "app/watermark/ImageMarkDialogs.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QWindow>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/settings/MarkPicture.h"
#include "app/settings/MarkSchemes.h"
#include "app/watermark/MarkReplyWait.h"
#include "app/watermark/MarkTips.h"
#include "app/watermark/WaterMarkResources.h"
#include "app/widgets/MarkFormParts.h"
#include "common/Worker.h"

namespace {

// Each pointer is set at the end of its dialog's constructor and reset by the destructor, so the
// getters give null before the first dialog and after the last. The dialogs are not owned through
// these pointers.
QWidget* g_imageMarkAddDialog = nullptr;
QWidget* g_imageMarkSetDialog = nullptr;

const char kSaveEnabledSheet[] =
    "QPushButton{color: rgb(255, 255, 255);background-color: rgb(0, 145, 255);border-radius:4px;"
    "font:14px \"Microsoft YaHei\";border:1px solid rgb(0, 145, 255);}";
const char kSaveDisabledSheet[] =
    "QPushButton{color: rgb(204, 204, 204);background-color: rgb(245, 245, 245);border-radius:4px;"
    "font:14px \"Microsoft YaHei\";border:1px solid rgb(204, 204, 204);}";

const char kSizeTipTitle[] = "图片体积大于5M，不可使用";
const char kPictureTipTitle[] = "图片无法使用";

// Runs work on a thread of its own while this thread goes on with its events;
// returns once the work has ended.
void RunAside(const std::function<void()>& work) {
    QEventLoop loop;
    Worker worker;
    if (!worker.Start("mark-intake", [&loop, &work] {
            work();
            // Queued, because the worker must not end the loop directly from its own thread. If
            // the work is over before exec() starts, the posted quit waits in the event queue and
            // ends the loop as soon as it runs.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        })) {
        work();  // no thread can be made: the work runs here
        return;
    }
    loop.exec();
    // The thread's function refers to loop and work, which live in or above this frame, so the
    // thread has to be finished before the function returns. This also covers a loop that ends
    // early because the application quits.
    worker.Join();
}

// A picture taken in from a chosen file, with the copy of a scaled one.
struct Intake {
    markpicture::Picture picture;
    QString path;  // the file the scheme uses
};

// Normally runs on the worker thread, so it touches no widget and reports through the returned
// Intake alone. There are three outcomes: a null image with a refusal, an unscaled picture with
// the original path, or a scaled picture with the path of its copy.
Intake TakeInFile(const QString& path, const QString& dir) {
    Intake taken;
    taken.path = path;
    taken.picture = markpicture::Read(
        path, [](const QSize& upright) { return ImageMarkDialog::ScaledSize(upright.width(), upright.height()); });
    if (taken.picture.image.isNull() || !taken.picture.scaled) return taken;
    // Another picture of the same name keeps its copy; a copy that cannot be
    // written refuses the picture.
    const QString copy = ImageMarkDialog::FreeCopyPath(dir, QFileInfo(path).fileName());
    // dir is tested before the write because with an empty one the copy path would be "/" plus the
    // name, in the root folder.
    if (dir.isEmpty() || !markpicture::StoreOwnerOnly(taken.picture.image, copy)) {
        LogInfo("lumo - watermark picture copy not written: %s", copy.toUtf8().constData());
        // TakeInPicture tells success from refusal by the image alone, so the decoded picture has
        // to be dropped here for the refusal text to be shown.
        taken.picture.image = QImage();
        taken.picture.refusal = QString::fromUtf8("缩小后的图片无法写入水印文件夹");
        return taken;
    }
    taken.path = copy;
    return taken;
}

}  // namespace

QWidget* GetImageMarkAddDialog() { return g_imageMarkAddDialog; }
QWidget* GetImageMarkSetDialog() { return g_imageMarkSetDialog; }

// ---- size tip ----

ImageTipDialog::ImageTipDialog(QWidget* parent) : FramelessDialog(parent) {
    InitWaterMarkResources();
    setObjectName(QStringLiteral("ImageTipDialog"));
    setWindowTitle(objectName());
    resize(430, 138);
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(10, 10, 410, 118);
    widget->setStyleSheet(QStringLiteral(
        "#widget{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); border-radius: 4px;}"));
    MarkLabel(widget, "label_4", 18, 18, 24, 24, QString(), "border-image: url(:/record/images/box_icon_warning.png);");
    m_title = MarkLabel(widget, "label_5", 60, 10, 311, 40, QString::fromUtf8(kSizeTipTitle),
                        "color: rgb(255, 255, 255);");
    m_title->setFont(QFont(QString::fromUtf8("微软雅黑"), 14));
    m_reason = MarkLabel(widget, "label_6", 60, 40, 311, 40, QString(), "color: rgb(204, 204, 204);");
    m_reason->setFont(QFont(QString::fromUtf8("微软雅黑"), 12));
    // A reason of two lines starts below the title.
    m_reason->setWordWrap(true);
    m_reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    EnsureButton = MarkButton(widget, "EnsureButton", 340, 80, 52, 26, QString::fromUtf8("确定"),
                          "QPushButton{background:#0091ff;color:white;font:14px \"Microsoft YaHei\";"
                          "border-radius:4px;}QPushButton:hover{background:#26a1ff;}"
                          "QPushButton:pressed{background:#007bd9;}");
    EnsureButton->setMaximumSize(52, 26);
    EnsureButton->setFocusPolicy(Qt::NoFocus);
    SetPanel(widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(EnsureButton, &QPushButton::clicked, this, &ImageTipDialog::on_Ensure);
}

void ImageTipDialog::on_Ensure() { close(); }

void ImageTipDialog::SetTexts(const QString& title, const QString& reason) {
    m_title->setText(title);
    m_reason->setText(reason);
}

QString ImageTipDialog::Title() const { return m_title->text(); }
QString ImageTipDialog::Reason() const { return m_reason->text(); }

// ---- shared form and rules ----

ImageMarkDialog::ImageMarkDialog(QWidget* parent, bool editForm) : FramelessDialog(parent) {
    InitWaterMarkResources();
    const MarkFrame frame =
        BuildMarkFrame(this, editForm ? QStringLiteral("ImageMarkSetDialog") : QStringLiteral("ImageMarkAddDialog"),
                       QString::fromUtf8("图片水印"));
    centralWidget = frame.centralWidget;
    titleWidget = frame.titleWidget;
    closeButton = frame.closeButton;
    mainWidget = frame.mainWidget;
    markWidget = frame.markWidget;
    markImageLabel = new QLabel(markWidget);
    markImageLabel->setObjectName(QStringLiteral("markImageLabel"));
    markImageLabel->setGeometry(0, 0, 245, 245);
    // The label does the shrinking: its pixmap keeps the full size of the picture, and
    // PlacePreview gives the label the rectangle it has to fit.
    markImageLabel->setScaledContents(true);

    const char* caption = kMarkCaptionSheet;
    MarkLabel(mainWidget, "titleLabel_2", 275, 18, 60, 16, QString::fromUtf8("图片水印"), caption);
    auto* addImageWidget = new QWidget(mainWidget);
    addImageWidget->setObjectName(QStringLiteral("addImageWidget"));
    addImageWidget->setGeometry(275, 42, 245, 171);
    addImageWidget->setStyleSheet(
        QStringLiteral("#addImageWidget{border: 1px dashed rgb(87, 87, 87); border-radius: 4px;}"));
    MarkLabel(addImageWidget, "addImageLabel", 91, 22, 63, 55, QString(),
          "border-image: url(:/watermark/images/icon_watermark_upload_pic.png);");
    addMarkButton = MarkButton(addImageWidget, "addMarkButton", 79, 97, 88, 32,
                           editForm ? QString::fromUtf8("更换图片") : QString::fromUtf8("添加图片"),
                           "color: white; background: #0091ff; border-radius: 4px; font: 14px \"Microsoft YaHei\";");
    MarkLabel(addImageWidget, "imageTipLabel", 60, 139, 126, 12, QString::fromUtf8("注：单张图片不大于5M"),
          "color: rgb(153, 153, 153); font: 12px \"Microsoft YaHei\";")
        ->setMinimumHeight(14);
    MarkLabel(mainWidget, "titleLabel_7", 275, 231, 60, 16, QString::fromUtf8("不透明度"), caption);
    horizontalSlider = MarkOpacitySlider(mainWidget, 50, &transLabel);
    saveButton = MarkButton(mainWidget, "saveButton", 200, 295, 60, 32, QString::fromUtf8("保存"), "");
    thirdButton = MarkButton(mainWidget, editForm ? "deleteButton" : "cancelButton", 280, 295, 60, 32,
                         editForm ? QString::fromUtf8("删除") : QString::fromUtf8("取消"),
                         "color: white; background: #777777; border-radius: 4px; font: 14px \"Microsoft YaHei\";");
    AddMarkFooter(mainWidget, "tipLabel_2", "tipLabel");
    // The add form starts without a picture and so with saving off; TakeInPicture turns it on once
    // a picture has been accepted.
    SetSaveEnabled(editForm);

    SetPanel(centralWidget, 5, kWindowShadow);
    SetDragArea(DragArea::Band, titleWidget);
    imageTip = new ImageTipDialog(this);
    // Saving and intake have a wait each, so IsSaving() stays false while a picture is merely
    // being decoded.
    m_saveWait = new MarkReplyWait(this, centralWidget);
    m_intakeWait = new MarkReplyWait(this, centralWidget);
    connect(horizontalSlider, &QSlider::valueChanged, this, &ImageMarkDialog::on_transChanged);
    connect(addMarkButton, &QPushButton::clicked, this, &ImageMarkDialog::on_addImage);
}

// Limits the width first and then the height, both with the ratio of the original size. 3000 x
// 2000 has ratio 1.5 and becomes 1152 x 768; that is still too high, so it ends as 972 x 648.
// Smaller pictures are not enlarged, and a size with a zero or negative side comes back unchanged.
QSize ImageMarkDialog::ScaledSize(int w, int h) {
    if (w <= 0 || h <= 0) return QSize(w, h);
    const float r = static_cast<float>(w) / static_cast<float>(h);
    if (w > maxImageWidth) {
        w = maxImageWidth;
        h = static_cast<int>(maxImageWidth / r);
    }
    if (h > maxImageHeight) {
        h = maxImageHeight;
        w = static_cast<int>(maxImageHeight * r);
    }
    return QSize(w, h);
}

// Centres a picture that fits at its own size and shrinks a larger one to the square. 490 x 245
// has ratio 2, so it gets height 122 and lies at (0, 61) with size 245 x 122. An empty size gives
// an empty rectangle.
QRect ImageMarkDialog::PreviewRect(int w, int h) {
    const int W = 245;
    const int H = 245;
    if (w <= 0 || h <= 0) return QRect();
    const float r = static_cast<float>(w) / static_cast<float>(h);
    QRect place(W / 2 - w / 2, H / 2 - h / 2, w, h);
    if (w > W) {
        h = static_cast<int>(W / r);
        place = QRect(0, H / 2 - h / 2, W, h);
    }
    // h may already have been reduced by the width step, so this applies to what is still too high
    // and replaces the earlier place. 500 x 1000 is first 245 x 490 and ends as 122 x 245 at x 61.
    if (h > H) {
        w = static_cast<int>(H * r);
        place = QRect(W / 2 - w / 2, 0, w, H);
    }
    return place;
}

QImage ImageMarkDialog::TurnUpright(const QImage& image, QImageIOHandler::Transformations transformation) {
    return markpicture::TurnUpright(image, transformation);
}

QString ImageMarkDialog::FreeCopyPath(const QString& dir, const QString& name) {
    const QString first = dir + QLatin1Char('/') + name;
    if (!QFileInfo::exists(first)) return first;
    // The last dot splits the name: "a.b.png" becomes "a.b(2).png". A name without a dot gets the
    // number at its end.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    // Counts up until a name is free, so existing copies, which other schemes may use, are not
    // overwritten.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1/%2(%3)%4").arg(dir, base).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

void ImageMarkDialog::SetSaveEnabled(bool enabled) {
    saveButton->setEnabled(enabled);
    saveButton->setStyleSheet(QString::fromLatin1(enabled ? kSaveEnabledSheet : kSaveDisabledSheet));
}

void ImageMarkDialog::PlacePreview(int w, int h) { markImageLabel->setGeometry(PreviewRect(w, h)); }

void ImageMarkDialog::RenderPreview() {
    // The slider can move before a picture has been taken in, and its slot calls this each time.
    if (m_picture.isNull()) return;
    // Percent to the 0-255 alpha scale in whole numbers: 100 gives 255, 50 gives 127. The
    // untouched m_picture is the source each time, so repeated slider moves do not add up.
    markImageLabel->setPixmap(WithAlpha(m_picture, m_transparency * 255 / 100));
}

QPixmap ImageMarkDialog::WithAlpha(const QImage& picture, int alpha) {
    QPixmap shown(picture.size());
    // Gives the pixmap an alpha channel and a defined content before anything is painted on it.
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture);
    // DestinationIn keeps the colours already painted and multiplies their alpha by that of the
    // fill. A pixel of alpha 200 with a fill of 127 ends near 100, so transparent parts of the
    // picture stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(shown.rect(), QColor(0, 0, 0, alpha));
    painter.end();
    return shown;
}

void ImageMarkDialog::RunCentred(FramelessDialog* tip) { RunTipCentred(this, tip); }

bool ImageMarkDialog::IsSaving() const { return m_saveWait->IsWaiting(); }

// Begin() returns the callback that send passes on as finished; the lambda given to it runs when
// the wait ends. Without a settings dialog nothing is sent and the form just closes.
void ImageMarkDialog::SaveScheme(
    const std::function<void(IMarkSchemes* settings, IMarkSchemes::MarkEditFinished finished)>& send) {
    IMarkSchemes* settings = GetMarkSchemes();
    if (!settings) {
        close();
        return;
    }
    // The outcome is not examined: the dialog closes on the answer whatever
    // it was.
    send(settings, m_saveWait->Begin([this](bool) {
        // Fetched again instead of using the pointer from above, because the answer comes later
        // and the settings dialog may be gone by then.
        if (IMarkSchemes* current = GetMarkSchemes()) {
            current->RefreshMarkList();
            current->HideMask();
        }
        close();
    }));
}

void ImageMarkDialog::on_transChanged(int value) {
    transLabel->setText(QString::number(value) + QLatin1Char('%'));
    // Kept beside the slider for RenderPreview; the save functions read the slider itself.
    m_transparency = value;
    RenderPreview();
}

void ImageMarkDialog::on_addImage() {
    // Without a Qt parent the picker keeps the toolkit's own look: as the
    // dialog's child it would take its dark style sheet (dark names on a
    // dark ground). The window manager still keeps it over the dialog.
    QFileDialog dialog(nullptr, QString::fromUtf8("选择图片"), PicturesFolder(),
                       tr("image(*.jpg *.jpeg *.png *.bmp)"));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Asking for the id creates the native window; before that windowHandle() is null and the next
    // line would have nothing to call.
    dialog.winId();
    dialog.windowHandle()->setTransientParent(window()->windowHandle());
    // The size has to be settled first, since the move below centres the picker by its width and
    // height.
    dialog.adjustSize();
    dialog.move(frameGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (TakeInPicture(dialog.selectedFiles().first())) PictureChosen();
}

QString ImageMarkDialog::PicturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // writableLocation can name a folder that does not exist, hence the test before it is used.
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

// Members change only after every check has passed, so each early return leaves the previous path,
// picture and preview as they were.
bool ImageMarkDialog::TakeInPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened is logged without a tip, unlike the refusals below.
        LogInfo("lumo - watermark picture cannot be opened: %s", path.toUtf8().constData());
        return false;
    }
    const qint64 bytes = file.size();
    file.close();
    // The limit itself is refused: 5242879 bytes pass, 5242880 do not. The check comes before the
    // decoding, so a huge file is not read in.
    if (bytes >= kMaxFileBytes) {
        ShowRefusal(QString::fromUtf8(kSizeTipTitle), QString());
        return false;
    }
    QString dir;
    GetMarkImageDir(dir);
    // Decoding and writing the copy can take long: the form takes no input
    // meanwhile, and a dialog closed meanwhile takes nothing.
    IMarkSchemes::MarkEditFinished done = m_intakeWait->Begin({});
    Intake taken;
    // Capturing by reference works because RunAside returns only after the work has ended, even
    // though events are handled meanwhile.
    RunAside([&taken, &path, &dir] { taken = TakeInFile(path, dir); });
    // Events ran during the decoding, so the wait may have ended without done() being called here.
    // The result is then dropped.
    if (!m_intakeWait->IsWaiting()) return false;
    // Ends the wait before a tip can open, so that the form takes input again.
    done(true);
    const QImage& picture = taken.picture.image;
    if (picture.isNull()) {
        LogInfo("lumo - watermark picture refused: %s (%s)", path.toUtf8().constData(),
                taken.picture.refusal.toUtf8().constData());
        ShowRefusal(QString::fromUtf8(kPictureTipTitle), taken.picture.refusal);
        return false;
    }
    // Path and image belong together: the preview shows m_picture while saving sends m_imagePath.
    // For a scaled picture the path is that of the copy.
    m_imagePath = taken.path;
    m_picture = picture;
    if (!saveButton->isEnabled()) SetSaveEnabled(true);
    PictureTaken(picture);
    PlacePreview(picture.width(), picture.height());
    RenderPreview();
    return true;
}

void ImageMarkDialog::ShowRefusal(const QString& title, const QString& reason) {
    imageTip->SetTexts(title, reason);
    RunCentred(imageTip);
}

// ---- add dialog ----

ImageMarkAddDialog::ImageMarkAddDialog(QWidget* parent) : ImageMarkDialog(parent, false) {
    m_cancelTip = new CancelTipDialog(this);
    m_cancelTip->SetTipKind(1);
    connect(closeButton, &QPushButton::clicked, this, &ImageMarkAddDialog::on_cancelAddMark);
    connect(thirdButton, &QPushButton::clicked, this, &ImageMarkAddDialog::on_cancelAddMark);
    connect(saveButton, &QPushButton::clicked, this, &ImageMarkAddDialog::on_saveImageMark);
    g_imageMarkAddDialog = this;
}

ImageMarkAddDialog::~ImageMarkAddDialog() {
    // A newer dialog may have registered itself meanwhile; the destructor of an older one must not
    // wipe that pointer.
    if (g_imageMarkAddDialog == this) g_imageMarkAddDialog = nullptr;
}

void ImageMarkAddDialog::ResetDialog() {
    SetSaveEnabled(false);
    // Dropped before the slider is set: setValue can run on_transChanged, and RenderPreview would
    // otherwise put the old picture back into the cleared label.
    m_picture = QImage();
    markImageLabel->clear();
    markImageLabel->setGeometry(0, 0, 0, 0);
    horizontalSlider->setValue(50);
    addMarkButton->setText(QString::fromUtf8("添加图片"));
}

void ImageMarkAddDialog::PictureChosen() { addMarkButton->setText(QString::fromUtf8("更换图片")); }

void ImageMarkAddDialog::CloseAll() {
    // An open cancel tip is answered through its own confirm handler, and this function does
    // nothing further.
    if (m_cancelTip->isVisible()) {
        m_cancelTip->on_Ensure();
        return;
    }
    if (imageTip->isVisible()) imageTip->close();
    if (IMarkSchemes* settings = GetMarkSchemes()) settings->HideMask();
    close();
}

void ImageMarkAddDialog::on_saveImageMark() {
    SaveScheme([this](IMarkSchemes* settings, IMarkSchemes::MarkEditFinished finished) {
        // The path goes out in the local 8-bit code page, the same form in which SetMarkInfo
        // receives it.
        settings->addImageMark(horizontalSlider->value(), QStringToAnsi(m_imagePath), std::move(finished));
    });
}

// Both the close button and the cancel button come here, so leaving the add form by them brings up
// the tip first.
void ImageMarkAddDialog::on_cancelAddMark() { RunCentred(m_cancelTip); }

// ---- edit dialog ----

ImageMarkSetDialog::ImageMarkSetDialog(QWidget* parent) : ImageMarkDialog(parent, true) {
    m_deleteTip = new DeleteMarkDialog(this);
    connect(closeButton, &QPushButton::clicked, this, &ImageMarkSetDialog::on_closeDialog);
    connect(thirdButton, &QPushButton::clicked, this, &ImageMarkSetDialog::on_deleteSetMark);
    connect(saveButton, &QPushButton::clicked, this, &ImageMarkSetDialog::on_saveTextMark);
    g_imageMarkSetDialog = this;
}

ImageMarkSetDialog::~ImageMarkSetDialog() {
    if (g_imageMarkSetDialog == this) g_imageMarkSetDialog = nullptr;
}

// Blanks the form before reading, so a picture that cannot be read leaves an empty preview with
// saving off.
void ImageMarkSetDialog::SetMarkInfo(int index, int transparency, const std::string& path) {
    SetSaveEnabled(false);
    markImageLabel->clear();
    markImageLabel->setGeometry(0, 0, 0, 0);
    horizontalSlider->setValue(50);
    // Index and path are set before the picture is read, so a scheme whose file is unreadable can
    // still be deleted or given another picture.
    m_markIndex = index;
    m_picture = QImage();
    m_imagePath = AnsiToQString(path);
    // Turned as at the intake and on the recording area.
    const markpicture::Picture read = markpicture::Read(m_imagePath);
    if (read.image.isNull()) {
        LogInfo("lumo - watermark scheme picture refused: %s (%s)", m_imagePath.toUtf8().constData(),
                read.refusal.toUtf8().constData());
        return;
    }
    const QImage& picture = read.image;
    horizontalSlider->setValue(transparency);
    // Assigned directly as well, since setValue sends no signal when the slider already stands at
    // that value.
    m_transparency = transparency;
    m_picture = picture;
    SetSaveEnabled(true);
    PlacePreview(picture.width(), picture.height());
    RenderPreview();
}

// Reports the size at the intake, without waiting for a save. It is the size after turning and
// scaling, not that of the file.
void ImageMarkSetDialog::PictureTaken(const QImage& picture) {
    if (IMarkSchemes* settings = GetMarkSchemes()) {
        settings->SetMarkImageSize(m_markIndex, picture.width(), picture.height());
    }
}

void ImageMarkSetDialog::CloseAll() {
    if (imageTip->isVisible()) imageTip->close();
    // The tips go first, then the form closes through the same path as its close button.
    if (m_deleteTip->isVisible()) m_deleteTip->close();
    on_closeDialog();
}

void ImageMarkSetDialog::on_saveTextMark() {
    SaveScheme([this](IMarkSchemes* settings, IMarkSchemes::MarkEditFinished finished) {
        settings->updateImageMark(m_markIndex, horizontalSlider->value(), QStringToAnsi(m_imagePath),
                                  std::move(finished));
    });
}

void ImageMarkSetDialog::on_deleteSetMark() {
    m_deleteTip->SetTipKind(1);
    // The tip is reused, so it gets the index of the scheme now loaded each time before it is
    // shown.
    m_deleteTip->SetMarkIndex(m_markIndex);
    RunCentred(m_deleteTip);
}

// Closes without a question, unlike the add form; the mask over the settings dialog is removed
// first.
void ImageMarkSetDialog::on_closeDialog() {
    if (IMarkSchemes* settings = GetMarkSchemes()) settings->HideMask();
    close();
}
