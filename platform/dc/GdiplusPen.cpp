/*
 * Turns a colour, width and dash style into a QPen for drawing. A pattern accepted by
 * SetDashPattern is only stored; ToQPen applies it when the style is not solid.
 */
#include "platform/dc/GdiplusPen.h"

#include <QColor>

namespace dc {
namespace gdiplus {

bool Pen::SetDashPattern(const float* pattern, int count) {
    if (!pattern || count <= 0) return false;
    // Written as a negation so that NaN is refused too. Checking ahead of the assign leaves the
    // old pattern intact on failure.
    for (int i = 0; i < count; ++i)
        if (!(pattern[i] > 0)) return false;
    m_pattern.assign(pattern, pattern + count);
    return true;
}

QPen Pen::ToQPen() const {
    QPen q(QColor((m_color >> 16) & 0xFF, (m_color >> 8) & 0xFF, m_color & 0xFF,
                  (m_color >> 24) & 0xFF),
           m_width);
    q.setCapStyle(Qt::FlatCap);
    if (m_dashStyle != DashStyleSolid && !m_pattern.empty()) {
        QVector<qreal> pattern;
        for (float v : m_pattern) pattern << v;
        // QPen takes dash and gap in pairs, so 3,1,2 becomes 3,1,2,2.
        if (pattern.size() % 2) pattern << pattern.back();
        q.setDashPattern(pattern);
    } else if (m_dashStyle == DashStyleDash || m_dashStyle == DashStyleCustom) {
        q.setStyle(Qt::DashLine);
    } else if (m_dashStyle == DashStyleDot) {
        q.setStyle(Qt::DotLine);
    } else {
        q.setStyle(Qt::SolidLine);
    }
    return q;
}

}  // namespace gdiplus
}  // namespace dc
