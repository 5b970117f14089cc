#pragma once

// A selected image watermark shown over the recording area: a frameless,
// always-on-top window painting the scheme's picture at its opacity inside a
// 4-px transparent border. The screen capture records it with the rest of the
// screen. The user drags it by its inside and resizes it by the 10-px band
// along its edges and corners, the aspect ratio kept, always inside the
// recording-area frame (grown by half the border); a click gives it the
// keyboard focus and its outline and corner dots, Delete takes the scheme off
// the area, Escape does nothing. Every release reports its placement to the
// frame (board; none when null). GUI thread.

#include <QImage>
#include <QPixmap>
#include <QPoint>

#include <string>

#include "app/settings/MarkBoard.h"
#include "app/watermark/MarkOverlayRules.h"
#include "app/widgets/FramelessDialog.h"

class WaterMarkImageDialog : public FramelessDialog {
    Q_OBJECT
public:
    static constexpr int kResizeMargin = 10;
    static constexpr int kBorder = 4;

    explicit WaterMarkImageDialog(QWidget* parent = nullptr, IMarkBoard* board = nullptr);

    // Slot of this overlay in the frame (0 or 1).
    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }

    // Loads the picture at imagePath (local code page), turned upright by its
    // orientation tag and scaled down to the largest size a watermark can be
    // shown at, and builds what is painted at transparency percent. False when
    // it cannot be read or has too many pixels: what was shown before stays.
    bool SetMarkImage(int transparency, std::string imagePath);
    // Size (with the border), aspect ratio and minimum size, then position.
    // A size of 0 or below takes the picture's own size.
    void SetMarkGeometry(int width, int height, int x, int y);
    // Reports the placement (corner, distances, size) to the frame.
    void UpdateMarkPos();
    // Moves back inside the frame after the frame's geometry changed.
    void KeepInsideRecordArea();

    // source at transparency percent: alpha trunc(transparency x 2.55) (254
    // at 100) applied over the picture's own.
    static QPixmap MakeTransparentPixmap(const QImage& source, int transparency);

    QSize pictureSize() const { return m_sourceImage.size(); }
    bool hasPicture() const { return !m_displayPixmap.isNull(); }
    float aspectRatio() const { return m_ratio; }
    markrules::Region region() const { return m_region; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The region under global cursor c, and its cursor shape.
    void UpdateResizeRegion(const QPoint& c);
    // Builds the display pixmap for the current composition.
    void ApplyLook();

    MarkBoardRef m_board;
    bool m_pressed = false;
    QPoint m_dragOffset;
    markrules::Region m_region = markrules::Inside;
    std::string m_imagePath;
    QImage m_sourceImage;
    QPixmap m_displayPixmap;
    int m_transparency = 100;
    float m_ratio = 1.0f;
    int m_index = 0;
};
