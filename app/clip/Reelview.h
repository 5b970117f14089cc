#pragma once

// The player window of the recordings list: plays one recording, renames it
// in place (file, list row, stored duration and size, upload rows) and hands
// it to the clip editor. Frameless, on top and application-modal, 1026 x 664;
// one per process, made by the main window without parent on the first watch
// request and only hidden when closed. Files longer than one second start at
// 1000 ms, and a press on the slider never seeks into their first second.
// GUI thread; the player's signals arrive there.

#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

class AVPlayer;
class MyQListWidgetItem;
class Ui_QtAvPlayerWidget;
class VideoOutput;

class Reelview : public QWidget {
    Q_OBJECT
public:
    explicit Reelview(QWidget* parent = nullptr);
    ~Reelview() override;

    // The values of the list's watch request: the file's full path, its
    // folder, its local row (null from the upload list), whether it may be
    // clipped. The caller shows the window afterwards.
    void OpenVideo(QString videoName, QString videoPath, MyQListWidgetItem* item, bool bAbleToClip);
    // For the main window: as the close button.
    void ClosePlayer() { on_CloseQtAvPlayer(); }

    // For the window's users and tests.
    const Ui_QtAvPlayerWidget& form() const { return *ui; }
    AVPlayer* player() const { return m_player; }
    QWidget* videoWidget() const;
    QString videoName() const { return name; }
    QString videoFolder() const { return folder; }
    qint64 resumePosition() const { return resumePos; }
    // The name rule of the rename edit: 1 to 30 CJK ideographs, ASCII
    // letters or digits, "_", ".", "-", "(" or ")".
    static bool IsValidName(const QString& name);
    // text elided at the right to width pixels when it is at least that wide.
    static QString ElideName(const QString& text, int width);
    // "hh:mm:ss" of a time in ms (wrapping at 24 hours).
    static QString TimeText(qint64 ms);

signals:
    // "剪辑": the clip editor is wanted on the file shown; the window has
    // closed itself.
    void clipRequested(const QString& path);

public slots:
    void on_CloseQtAvPlayer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

protected slots:
    void seek();
    void on_sliderMoved(int value);
    void playPause();
    void onPositionChange(qlonglong value);
    void onStartPlay();
    void onStopPlay();
    void on_minMaxPlayerWindow();
    void onPaused(bool bPause);
    void on_editName();
    void on_editFinish();
    void on_clipVedio();

private:
    void SetClipEnabled(bool enabled);
    void RestoreVolume();
    // The name, elided, in the edit, and the rename button beside it.
    void ShowName();
    void SetPlayPicture(bool playing);
    void LayoutForSize();
    // folder + "/" + the row's name (the window's own without a row) + ".mp4".
    QString PlayPath() const;
    void SetEditing(bool editing);

    std::unique_ptr<Ui_QtAvPlayerWidget> ui;
    VideoOutput* m_videoOutput = nullptr;
    AVPlayer* m_player = nullptr;
    QString name;
    QString folder;
    QPoint dragOffset;
    bool dragging = false;
    MyQListWidgetItem* row = nullptr;
    qint64 resumePos = 0;
    bool m_clipEnabled = true;
};

// The player window its constructor stored; null before one exists and after
// it was destroyed.
Reelview* GetReelview();
