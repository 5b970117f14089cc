#pragma once

// The controls of the skin layer, plain QWidgets that draw themselves:
// Control (background colour or picture), Box (a vertical or horizontal run
// of children), Label (one line of text), Button (a label that can be
// clicked) and Progress (a bar from 0 to 100). Boxes place their children as
// the skins expect: a child with a fixed size keeps it, the others share the
// room left; a child's padding is room kept free around it; hidden children
// take no room. GUI thread only.

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>

namespace ui {

class Control : public QWidget {
public:
    explicit Control(QWidget* parent = nullptr);

    // Fixed size in pixels; 0: take the room the box gives.
    void SetFixedWidth(int width);
    void SetFixedHeight(int height);
    int FixedWidth() const { return m_fixedWidth; }
    int FixedHeight() const { return m_fixedHeight; }

    // Room kept free around the control inside its box; the box lays out again.
    void SetPadding(const QMargins& padding);
    QMargins Padding() const { return m_padding; }

    void SetBkColor(const QColor& color) { m_bkColor = color; update(); }
    // A picture file (PNG, SVG, ...) drawn over the whole control. False
    // when it cannot be read.
    bool SetBkImage(const QString& path);
    void SetBorderRound(int radius) { m_round = radius; update(); }

    // Asks the box around it to lay out again.
    void NeedParentLayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void PaintBackground(class QPainter& painter, const QColor& color);

    QColor m_bkColor;
    int m_round = 0;

private:
    int m_fixedWidth = 0;
    int m_fixedHeight = 0;
    QMargins m_padding;
    QString m_bkImagePath;
    QImage m_bkImage;
};

class Box : public Control {
public:
    enum class Orientation { kVertical, kHorizontal };
    Box(Orientation orientation, QWidget* parent = nullptr);

    void SetInset(const QMargins& inset) { m_inset = inset; Relayout(); }
    // Centres the children along the run when none of them stretches.
    void SetChildAlignCenter(bool center) { m_center = center; Relayout(); }
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Orientation m_orientation;
    QMargins m_inset;
    bool m_center = false;
};

class Label : public Control {
public:
    explicit Label(QWidget* parent = nullptr);

    void SetText(const QString& text) { m_text = text; update(); }
    QString GetText() const { return m_text; }
    void SetFont(const QFont& font) { setFont(font); update(); }
    void SetTextColor(const QColor& color) { m_textColor = color; update(); }
    void SetTextAlign(Qt::Alignment align) { m_align = align; update(); }
    void SetToolTip(const QString& tip) { setToolTip(tip); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void PaintText(class QPainter& painter, const QColor& color);

    QString m_text;
    QColor m_textColor = Qt::black;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
};

class Button : public Label {
public:
    explicit Button(QWidget* parent = nullptr);

    void SetHotColor(const QColor& color) { m_hotColor = color; }
    void SetPushedColor(const QColor& color) { m_pushedColor = color; }
    void SetHotTextColor(const QColor& color) { m_hotTextColor = color; }

    // The click handler; its result tells whether the click was handled.
    void AttachClick(std::function<bool()> handler) { m_onClick = std::move(handler); }
    // As a release of the mouse over the button would.
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_hotColor;
    QColor m_pushedColor;
    QColor m_hotTextColor;
    bool m_hot = false;
    bool m_pushed = false;
    std::function<bool()> m_onClick;
};

class Progress : public Label {
public:
    explicit Progress(QWidget* parent = nullptr);

    void SetValue(int value);  // clamped to 0..100
    int GetValue() const { return m_value; }
    void SetForeColor(const QColor& color) { m_foreColor = color; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 0;
    QColor m_foreColor = QColor(0x2d, 0x8c, 0xf0);
};

}  // namespace ui
