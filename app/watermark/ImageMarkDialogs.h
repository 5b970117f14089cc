#pragma once

// The dialogs that add and edit image watermark schemes over the settings
// dialog, and the tip that refuses a picture file of 5 MiB or more or a
// picture that cannot be used, saying why. A picked picture is decoded on a
// thread of its own, turned upright, scaled to at most 1152 x 648 (the scaled
// copy written into the watermark folder) and previewed at the chosen
// opacity. GUI thread.

#include <QImage>
#include <QImageIOHandler>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "app/settings/MarkSchemes.h"
#include "app/widgets/FramelessDialog.h"

class CancelTipDialog;
class DeleteMarkDialog;
class MarkReplyWait;
class QLabel;
class QPushButton;
class QSlider;

// "图片体积大于5M，不可使用" with "确定", or another title with the reason
// below it.
class ImageTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit ImageTipDialog(QWidget* parent);
    void SetTexts(const QString& title, const QString& reason);
    QString Title() const;
    QString Reason() const;
    QPushButton* EnsureButton = nullptr;

protected slots:
    void on_Ensure();

private:
    QLabel* m_title = nullptr;
    QLabel* m_reason = nullptr;
};

// Form, intake and preview the two scheme dialogs share.
class ImageMarkDialog : public FramelessDialog {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = 5242880;
    static constexpr int maxImageWidth = 1152;
    static constexpr int maxImageHeight = 648;

    // Closes the dialog and its open tips without saving; the mask goes.
    virtual void CloseAll() = 0;

    // The size a picture of w x h is kept at.
    static QSize ScaledSize(int w, int h);
    // Where the preview of a w x h picture lies in the 245 x 245 square.
    static QRect PreviewRect(int w, int h);
    // picture with its alpha multiplied by alpha / 255.
    static QPixmap WithAlpha(const QImage& picture, int alpha);
    // image turned by the turn its orientation tag asks for.
    static QImage TurnUpright(const QImage& image, QImageIOHandler::Transformations transformation);
    // dir/name, or with "(2)", "(3)"... before the suffix when that file
    // exists already.
    static QString FreeCopyPath(const QString& dir, const QString& name);

    // Takes in the picture at path as a chosen file; false when refused (the
    // previous picture stays). Shows the tip for a file too large and for a
    // picture that cannot be used. Events go on while the picture is decoded.
    bool TakeInPicture(const QString& path);

    const QString& imagePath() const { return m_imagePath; }
    int transparency() const { return m_transparency; }
    bool hasPicture() const { return !m_picture.isNull(); }
    // A save handed to the settings dialog is not answered yet.
    bool IsSaving() const;
    QSize pictureSize() const { return m_picture.size(); }

    QWidget* centralWidget = nullptr;
    QWidget* titleWidget = nullptr;
    QPushButton* closeButton = nullptr;
    QWidget* mainWidget = nullptr;
    QWidget* markWidget = nullptr;
    QLabel* markImageLabel = nullptr;
    QPushButton* addMarkButton = nullptr;
    QSlider* horizontalSlider = nullptr;
    QLabel* transLabel = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* thirdButton = nullptr;
    ImageTipDialog* imageTip = nullptr;

protected:
    ImageMarkDialog(QWidget* parent, bool editForm);
    void SetSaveEnabled(bool enabled);
    void PlacePreview(int w, int h);
    void RenderPreview();
    void RunCentred(FramelessDialog* tip);
    void ShowRefusal(const QString& title, const QString& reason);
    // A picture newly taken in; the edit dialog reports its size.
    virtual void PictureTaken(const QImage& picture) { (void)picture; }
    // Hands the scheme to the settings dialog through send; the cards are
    // redrawn and the dialog closes once the platform answered (or did not
    // in time), the dialog taking no input until then.
    void SaveScheme(
        const std::function<void(IMarkSchemes* settings, IMarkSchemes::MarkEditFinished finished)>& send);

    QImage m_picture;
    QString m_imagePath;
    int m_transparency = 50;
    MarkReplyWait* m_saveWait = nullptr;
    MarkReplyWait* m_intakeWait = nullptr;

private slots:
    void on_transChanged(int value);
    void on_addImage();

private:
    // The file picker's start: the user's pictures folder (XDG), the home
    // folder when there is none.
    static QString PicturesFolder();
    // A picture chosen in the file picker was taken in.
    virtual void PictureChosen() {}
};

class ImageMarkAddDialog : public ImageMarkDialog {
    Q_OBJECT
public:
    explicit ImageMarkAddDialog(QWidget* parent);
    ~ImageMarkAddDialog() override;
    void ResetDialog();
    void CloseAll() override;
    CancelTipDialog* cancelTip() const { return m_cancelTip; }

private slots:
    void on_saveImageMark();
    void on_cancelAddMark();

private:
    void PictureChosen() override;
    CancelTipDialog* m_cancelTip = nullptr;
};

class ImageMarkSetDialog : public ImageMarkDialog {
    Q_OBJECT
public:
    explicit ImageMarkSetDialog(QWidget* parent);
    ~ImageMarkSetDialog() override;
    // Loads the scheme at index; path is in the local 8-bit code page.
    void SetMarkInfo(int index, int transparency, const std::string& path);
    void CloseAll() override;
    int markIndex() const { return m_markIndex; }
    DeleteMarkDialog* deleteTip() const { return m_deleteTip; }

private slots:
    void on_saveTextMark();
    void on_deleteSetMark();
    void on_closeDialog();

private:
    void PictureTaken(const QImage& picture) override;
    DeleteMarkDialog* m_deleteTip = nullptr;
    int m_markIndex = -1;
};

// The instances, or null before they exist.
QWidget* GetImageMarkAddDialog();
QWidget* GetImageMarkSetDialog();
