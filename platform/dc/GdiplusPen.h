#pragma once

// Stand-in for the GDI+ pen: colour (ARGB), real width, dash style and a dash
// pattern in units of the pen width, turned into a QPen for drawing.

#include <cstdint>
#include <vector>

#include <QPen>

namespace dc {
namespace gdiplus {

using ARGB = uint32_t;  // 0xAARRGGBB

enum DashStyle { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleCustom = 5 };

class Pen {
public:
    Pen(ARGB color, float width) : m_color(color), m_width(width) {}

    ARGB GetColor() const { return m_color; }
    float GetWidth() const { return m_width; }
    DashStyle GetDashStyle() const { return m_dashStyle; }
    void SetDashStyle(DashStyle style) { m_dashStyle = style; }
    // Entries must be positive. The pattern shapes the dashes of every style
    // but solid; the style itself is left as it is. False for an empty or
    // non-positive pattern.
    bool SetDashPattern(const float* pattern, int count);
    const std::vector<float>& GetDashPattern() const { return m_pattern; }

    QPen ToQPen() const;

private:
    ARGB m_color;
    float m_width;
    DashStyle m_dashStyle = DashStyleSolid;
    std::vector<float> m_pattern;
};

}  // namespace gdiplus
}  // namespace dc
