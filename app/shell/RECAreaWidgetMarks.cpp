// The recording-area frame's watermark side: the selected placements, the
// four overlays laid out from them and the move tip.

#include <QPushButton>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/core/Log.h"
#include "app/core/UserInfo.h"
#include "app/portal/NetApi.h"
#include "app/settings/SetDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/watermark/MarkOverlayShape.h"
#include "app/watermark/MarkTips.h"
#include "app/watermark/WaterMarkImageDialog.h"
#include "app/watermark/WaterMarkTextWidget.h"
#include "app/widgets/MicroCheckWidget.h"
#include "platform/stacking/WindowStack.h"

namespace {
// Slot i belongs to entry i of m_selectedMarks and shows either its text overlay or its image
// overlay, so no more than two marks are on screen. Each per-slot array used below needs at least
// this many elements.
constexpr int kMarkSlots = 2;
}  // namespace

// Each pointer is tested on its own, so a further call fills only the empty slots. This has to run
// before ShowSelectedMarks, which uses the overlays without a null test.
void RECAreaWidget::CreateMarkWidgets() {
    for (int i = 0; i < kMarkSlots; ++i) {
        if (!m_pImageMark[i]) {
            m_pImageMark[i] = new WaterMarkImageDialog(nullptr, this);
            m_pImageMark[i]->SetIndex(i);
            m_pImageMark[i]->hide();
        }
        if (!m_pTextMark[i]) {
            m_pTextMark[i] = new WaterMarkTextWidget(nullptr, this);
            m_pTextMark[i]->SetIndex(i);
            m_pTextMark[i]->hide();
        }
    }
    if (!m_pMarkTip) {
        m_pMarkTip = new WaterMarkTipWidget(nullptr, this);
        m_pMarkTip->hide();
    }
}

// deleteLater keeps each object alive until control is back in the event loop, so a release may
// start inside an overlay's own handler. The cleared pointers let CreateMarkWidgets build new
// overlays.
void RECAreaWidget::ReleaseMarkWidgets() {
    for (int i = 0; i < kMarkSlots; ++i) {
        if (m_pImageMark[i]) m_pImageMark[i]->deleteLater();
        if (m_pTextMark[i]) m_pTextMark[i]->deleteLater();
        m_pImageMark[i] = nullptr;
        m_pTextMark[i] = nullptr;
    }
    if (m_pMarkTip) m_pMarkTip->deleteLater();
    m_pMarkTip = nullptr;
}

void RECAreaWidget::KeepMarksInside() {
    for (int i = 0; i < kMarkSlots; ++i) {
        if (m_pImageMark[i]) m_pImageMark[i]->KeepInsideRecordArea();
        if (m_pTextMark[i]) m_pTextMark[i]->KeepInsideRecordArea();
    }
}

void RECAreaWidget::ReportMarkPlacements() {
    for (WaterMarkImageDialog* overlay : m_pImageMark) {
        if (overlay && overlay->isVisible()) overlay->UpdateMarkPos();
    }
    for (WaterMarkTextWidget* overlay : m_pTextMark) {
        if (overlay && overlay->isVisible()) overlay->UpdateMarkPos();
    }
}

// To be called before the frame moves, while frame and marks still stand in their old places. With
// the frame at (100, 100) and a mark at (150, 400) the offset is (50, 300); MoveMarksWithFrame
// then puts the mark at (350, 420) when the frame goes to (300, 120).
void RECAreaWidget::TakeMarkOffsets() {
    for (int i = 0; i < kMarkSlots; ++i) {
        if (m_pImageMark[i]) m_imageMarkOffset[i] = m_pImageMark[i]->pos() - pos();
        if (m_pTextMark[i]) m_textMarkOffset[i] = m_pTextMark[i]->pos() - pos();
    }
}

void RECAreaWidget::MoveMarksWithFrame(const QPoint& framePos) {
    for (int i = 0; i < kMarkSlots; ++i) {
        if (m_pImageMark[i]) m_pImageMark[i]->move(framePos + m_imageMarkOffset[i]);
        if (m_pTextMark[i]) m_pTextMark[i]->move(framePos + m_textMarkOffset[i]);
    }
}

// The per-slot visible flags are left alone, so that ShowMarkWindows can bring back exactly the
// overlays that were laid out.
void RECAreaWidget::HideMarkWindows() {
    for (int i = 0; i < kMarkSlots; ++i) {
        if (m_pImageMark[i] && m_pImageMark[i]->isVisible()) m_pImageMark[i]->hide();
        if (m_pTextMark[i] && m_pTextMark[i]->isVisible()) m_pTextMark[i]->hide();
    }
}

void RECAreaWidget::ShowMarkWindows() {
    for (int i = 0; i < kMarkSlots; ++i) {
        if (m_pTextMark[i] && m_bTextMarkVisible[i]) m_pTextMark[i]->show();
    }
    for (int i = 0; i < kMarkSlots; ++i) {
        if (m_pImageMark[i] && m_bImageMarkVisible[i]) m_pImageMark[i]->show();
    }
}

void RECAreaWidget::HideMarks() {
    HideMarkWindows();
    if (m_pMoveButton) m_pMoveButton->hide();
}

void RECAreaWidget::ShowMarks() {
    ShowMarkWindows();
    if (m_pMoveButton && m_bMovable) m_pMoveButton->show();
    UpdateInputShape();
}

void RECAreaWidget::RaiseMarksOverLayers() {
    // The marks are part of the lesson picture: on a bare display a layer
    // shown or raised last would lie over them.
    if (isVisible()) plat::RaiseStaysOnTop(windowHandle());
    // The window raised last lies on top, so the mark in slot 1 ends above the one in slot 0, and
    // both above the frame raised before them.
    for (int i = 0; i < kMarkSlots; ++i) {
        for (QWidget* overlay : {static_cast<QWidget*>(m_pTextMark[i]), static_cast<QWidget*>(m_pImageMark[i])}) {
            if (overlay && overlay->isVisible()) plat::RaiseStaysOnTop(overlay->windowHandle());
        }
    }
}

// Returns the overlays that were repainted without their outline, so that the caller knows whose
// picture has changed.
std::vector<QWidget*> RECAreaWidget::SetMarksMouseTransparent() {
    m_bMarksTransparent = true;
    std::vector<QWidget*> relooked;
    for (int i = 0; i < kMarkSlots; ++i) {
        for (QWidget* overlay : {static_cast<QWidget*>(m_pImageMark[i]), static_cast<QWidget*>(m_pTextMark[i])}) {
            if (!overlay) continue;
            // A focused overlay would still take Delete while the mouse
            // passes, and its edit outline would be recorded: it takes no
            // focus at all, not even when its window is activated, and is
            // painted without the outline at once (shaped first: what it
            // leaves is the windows' below to paint).
            const bool outlined = overlay->hasFocus();
            // The focus is read above because clearFocus wipes the answer: asked afterwards, no
            // overlay would count as outlined and none would be repainted.
            overlay->clearFocus();
            overlay->setFocusPolicy(Qt::NoFocus);
            markshape::SetMousePassThrough(overlay, true);
            if (outlined && overlay->isVisible()) {
                markshape::RefreshPaintedShape(overlay);
                // repaint draws at once; update would only queue the paint, and the outline could
                // stay on screen a little longer.
                overlay->repaint();
                relooked.push_back(overlay);
            }
        }
    }
    return relooked;
}

// Focus by click is allowed again but not given back: an overlay that lost it stays without focus
// until it is clicked.
void RECAreaWidget::ClearMarksMouseTransparent() {
    m_bMarksTransparent = false;
    for (int i = 0; i < kMarkSlots; ++i) {
        for (QWidget* overlay : {static_cast<QWidget*>(m_pImageMark[i]), static_cast<QWidget*>(m_pTextMark[i])}) {
            if (!overlay) continue;
            overlay->setFocusPolicy(Qt::ClickFocus);
            markshape::SetMousePassThrough(overlay, false);
        }
    }
}

void RECAreaWidget::EnableNeedTip(bool needTip) {
    m_bNeedTip = needTip;
    if (!needTip && m_pMarkTip) m_pMarkTip->hide();
}

void RECAreaWidget::ShowMarkTip(int x, int y, int w, int h) {
    if (!m_pMarkTip) return;
    // Centres the tip below the rectangle: for a mark at x 100 and 200 wide and a tip 80 wide, the
    // left edge is 100 + 100 - 40 = 160.
    m_pMarkTip->move(x + w / 2 - m_pMarkTip->width() / 2, y + h);
    m_pMarkTip->show();
}

void RECAreaWidget::on_editSelectdMark() { ShowSelectedMarks(); }

// Lays out the whole selection anew: the flags are cleared, each entry fills the overlay of its
// kind in its slot, and overlays no entry has claimed are hidden at the end. Those still in use
// are not hidden in between, which avoids flicker. Without a settings dialog, the source of the
// marks' contents, count is 0 and every overlay is hidden.
void RECAreaWidget::ShowSelectedMarks() {
    for (int i = 0; i < kMarkSlots; ++i) {
        m_bTextMarkVisible[i] = false;
        m_bImageMarkVisible[i] = false;
    }
    SetDialog* dialog = GetSetDialog();
    if (m_selectedMarks.size() > kMarkSlots) {
        LogWarn("lumo - %s %zu marks selected, the first %d shown", LOG_FN,
                m_selectedMarks.size(), kMarkSlots);
    }
    const int count = dialog ? qMin(static_cast<int>(m_selectedMarks.size()), kMarkSlots) : 0;
    // The marks laid out so far (frame coordinates): a new one is put beside them.
    std::vector<QRect> placed;
    for (int i = 0; i < count; ++i) {
        const std::string id = m_selectedMarks[i].id;
        if (dialog->GetMarkType(id)) {
            WaterMarkTextWidget* overlay = m_pTextMark[i];
            overlay->SetMarkInfo(dialog->GetMarkTransparency(id), dialog->GetMarkText(id), dialog->GetMarkColor(id),
                                 dialog->GetMarkFontType(id), dialog->GetMarkFontSize(id), dialog->GetMarkIsBold(id));
            UsrSettingInfo& e = m_selectedMarks[i];
            // An entry without a stored size takes the overlay's own, read after SetMarkInfo has
            // given it the text. CalcMarkPosition needs the size, so this comes first.
            if (e.markWidth <= 0 || e.markHeight <= 0) {
                e.markWidth = overlay->width();
                e.markHeight = overlay->height();
            }
            // needFit is read and then cleared, so a mark is centred once; later layouts use the
            // stored corner and distances instead.
            const bool fitted = e.needFit;
            QPoint p = CalcMarkPosition(i, fitted);
            m_selectedMarks[i].needFit = false;
            if (fitted) p = FreePlaceOnScreen(QRect(p, overlay->size()), placed);
            overlay->MoveTo(p.x(), p.y());
            overlay->KeepInsideRecordArea();
            overlay->UpdateMarkPos();
            // Noted after KeepInsideRecordArea, so that the final place counts, and moved from
            // screen to frame coordinates, in which FreeMarkPlace compares.
            placed.push_back(overlay->frameGeometry().translated(-mapToGlobal(QPoint(0, 0))));
            m_bTextMarkVisible[i] = true;
            if (overlay->isHidden()) overlay->show();
        } else {
            WaterMarkImageDialog* overlay = m_pImageMark[i];
            if (!overlay->SetMarkImage(dialog->GetMarkTransparency(id), dialog->GetMarkImagePath(id))) {
                LogWarn("lumo - %s mark %s not shown: its picture cannot be read", LOG_FN,
                        id.c_str());
                // The slot's flag stays false, so the closing loop hides the overlay, while the
                // entry itself remains selected.
                continue;
            }
            UsrSettingInfo& e = m_selectedMarks[i];
            if (e.markWidth <= 0 || e.markHeight <= 0) {
                e.markWidth = overlay->pictureSize().width();
                e.markHeight = overlay->pictureSize().height();
            }
            const bool fitted = e.needFit;
            QPoint p = CalcMarkPosition(i, fitted);
            m_selectedMarks[i].needFit = false;
            if (fitted) p = FreePlaceOnScreen(QRect(p, QSize(e.markWidth, e.markHeight)), placed);
            // The size is taken from the entry again because CalcMarkPosition may have shrunk it
            // while fitting.
            overlay->SetMarkGeometry(m_selectedMarks[i].markWidth, m_selectedMarks[i].markHeight, p.x(), p.y());
            overlay->KeepInsideRecordArea();
            overlay->UpdateMarkPos();
            placed.push_back(overlay->frameGeometry().translated(-mapToGlobal(QPoint(0, 0))));
            m_bImageMarkVisible[i] = true;
            if (overlay->isHidden()) overlay->show();
        }
    }
    for (int i = 0; i < kMarkSlots; ++i) {
        if (!m_bTextMarkVisible[i] && m_pTextMark[i]->isVisible()) m_pTextMark[i]->hide();
        if (!m_bImageMarkVisible[i] && m_pImageMark[i]->isVisible()) m_pImageMark[i]->hide();
    }
    // With nothing selected the loop above handles no entry, so the emptied list is saved from
    // here.
    if (m_selectedMarks.empty()) updateMarkSettingInfo();
    if (!m_bNeedTip) return;
    const QWidget* order[] = {m_pImageMark[0], m_pImageMark[1], m_pTextMark[0], m_pTextMark[1]};
    for (const QWidget* overlay : order) {
        if (overlay->isVisible()) {
            const QRect g = overlay->frameGeometry();
            ShowMarkTip(g.x(), g.y(), g.width(), g.height());
            break;
        }
    }
}

void RECAreaWidget::DeleteMarkAt(int index) {
    if (index < 0 || index >= static_cast<int>(m_selectedMarks.size())) return;
    if (SetDialog* dialog = GetSetDialog()) dialog->UnselectMark(m_selectedMarks[index].id);
    m_selectedMarks.erase(m_selectedMarks.begin() + index);
    // Later entries move down one index and so to another slot: once entry 0 is gone, the former
    // entry 1 belongs to slot 0. That takes a full new layout.
    ShowSelectedMarks();
}

void RECAreaWidget::SetMarkNeedFit(int index, bool needFit) {
    if (index >= 0 && index < static_cast<int>(m_selectedMarks.size())) m_selectedMarks[index].needFit = needFit;
}

// The index is that of the overlay's slot. Each accepted call sends a whole settings request; an
// index without an entry is dropped silently.
void RECAreaWidget::UpdateMarkGeometry(int index, const std::string& markPos, int markDisW, int markDisH,
                                       int markWidth, int markHeight) {
    if (index < 0 || index >= static_cast<int>(m_selectedMarks.size())) return;
    UsrSettingInfo& e = m_selectedMarks[index];
    e.markPos = markPos;
    e.markDisW = markDisW;
    e.markDisH = markDisH;
    e.markWidth = markWidth;
    e.markHeight = markHeight;
    updateMarkSettingInfo();
}

void RECAreaWidget::updateMarkSettingInfo() {
    SetDialog* dialog = GetSetDialog();
    const int soundModel = GetMicroCheckWidget() ? GetMicroCheckWidget()->getRecordModel() : 0;
    // The request carries a copy of the placements and the platform client
    // sends requests one after another, so nothing waits for the answer.
    auto api = std::make_shared<NetApi>();
    api->saveUsrSettings(CUserInfo::Instance().GetUserId(), soundModel, m_bNeedTip ? 1 : 0,
                         dialog && dialog->GetUseHighlight() ? 1 : 0, dialog ? dialog->GetLightColor() : 0,
                         dialog ? dialog->GetLightTrans() : 0,
                         dialog ? dialog->GetHotkeyStart().toStdString() : std::string(),
                         dialog ? dialog->GetHotkeyWhiteBoard().toStdString() : std::string(),
                         dialog ? dialog->GetHotkeyCamera().toStdString() : std::string(), m_selectedMarks,
                         [](std::string code, std::string message) {
                             // Every code other than 10000 is taken as a failure, which is logged
                             // and not retried.
                             if (code != "10000") {
                                 LogInfo("lumo - saveUsrSettings updateMarkSettingInfo Failed code=%s message=%s",
                                         code.c_str(), message.c_str());
                             }
                         });
}

// record is a copy and is written only on a match, so callers have to look at found first.
void RECAreaWidget::FindSelectedMark(const std::string& id, UsrSettingInfo* record, bool* found) const {
    *found = false;
    for (const UsrSettingInfo& e : m_selectedMarks) {
        if (e.id == id) {
            *record = e;
            *found = true;
            return;
        }
    }
}

bool RECAreaWidget::IsMarkSelected(const std::string& id) const {
    for (const UsrSettingInfo& e : m_selectedMarks) {
        if (e.id == id) return true;
    }
    return false;
}

// Changes the stored size alone; the overlay follows at the next ShowSelectedMarks. An unknown id
// changes nothing.
void RECAreaWidget::SetMarkSize(const std::string& id, int w, int h) {
    for (UsrSettingInfo& e : m_selectedMarks) {
        if (e.id == id) {
            e.markWidth = w;
            e.markHeight = h;
            return;
        }
    }
}

// Unlike DeleteMarkAt, this neither unselects the mark in the settings dialog nor lays out the
// rest again.
void RECAreaWidget::RemoveSelectedMark(const std::string& id) {
    for (auto it = m_selectedMarks.begin(); it != m_selectedMarks.end(); ++it) {
        if (it->id == id) {
            m_selectedMarks.erase(it);
            return;
        }
    }
}

// Returns the top left corner within a frame of w by h. With fit the size in e may be reduced, so
// callers have to read it afterwards; without fit e stays unchanged.
QPoint RECAreaWidget::MarkPositionIn(UsrSettingInfo* e, int w, int h, bool fit, bool isText, int fontSize,
                                     int textLength) {
    int x = 0;
    int y = 0;
    if (fit) {
        // A mark of 800 by 400 in a frame of 1000 by 500 has ratio 2 and limits 600 and 300, so it
        // becomes 600 by 300. In a small frame the floor of 100 applies: a height of 120 gives a
        // limit of 100, not 72. The test also keeps the ratio from dividing by zero.
        if (e->markWidth > 0 && e->markHeight > 0) {
            const float ratio = static_cast<float>(e->markWidth) / static_cast<float>(e->markHeight);
            const double maxW = qMax(0.6 * w, 100.0);
            if (e->markWidth > maxW) {
                e->markWidth = static_cast<int>(maxW);
                e->markHeight = static_cast<int>(e->markWidth / ratio);
            }
            const double maxH = qMax(0.6 * h, 100.0);
            if (e->markHeight > maxH) {
                e->markHeight = static_cast<int>(maxH);
                e->markWidth = static_cast<int>(e->markHeight * ratio);
            }
        }
        if (isText) {
            // The width is estimated from the text's length: size 20 and length 10 give 20 * 10 *
            // 0.67 = 134 pixels, so in a frame 1000 wide x is 500 - 67 = 433.
            x = static_cast<int>(w / 2 - fontSize * textLength * 0.67 / 2);
            y = h / 2 - fontSize / 2;
        } else {
            x = w / 2 - e->markWidth / 2;
            y = h / 2 - e->markHeight / 2;
        }
        return QPoint(x, y);
    }
    // The distances are measured from the corner named in markPos; any other name counts as top
    // left. In a frame 1920 wide, a mark 200 wide at distance 20 from the right gets x = 1700.
    if (e->markPos == "bottomRight") {
        x = w - e->markDisW - e->markWidth;
        y = h - e->markDisH - e->markHeight;
    } else if (e->markPos == "bottomLeft") {
        x = e->markDisW;
        y = h - e->markDisH - e->markHeight;
    } else if (e->markPos == "topRight") {
        x = w - e->markDisW - e->markWidth;
        y = e->markDisH;
    } else {
        x = e->markDisW;
        y = e->markDisH;
    }
    // The zero limits come last, so a mark larger than the frame starts at 0 and overhangs on the
    // right or bottom, not at a negative place.
    if (x + e->markWidth > w) x = w - e->markWidth;
    if (y + e->markHeight > h) y = h - e->markHeight;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return QPoint(x, y);
}

// A wanted place that is free is returned as it is. Otherwise the search goes down, then up, and
// gives the wanted place back if neither fits the area.
QPoint RECAreaWidget::FreeMarkPlace(const QRect& wanted, const QRect& area, const QRect& keepClear,
                                    const std::vector<QRect>& taken) {
    constexpr int kGap = 8;
    std::vector<QRect> busy = taken;
    busy.push_back(keepClear);
    const auto hit = [&busy](const QRect& r) {
        return std::find_if(busy.begin(), busy.end(), [&r](const QRect& b) { return b.intersects(r); });
    };
    QRect below = wanted;
    // Each step goes strictly downwards past the obstacle it met and tests all of them again, so
    // the loop ends. An obstacle on rows 100 to 149 moves the top to row 158; going up, it would
    // put the bottom at row 91.
    for (auto b = hit(below); b != busy.end(); b = hit(below)) below.moveTop(b->bottom() + 1 + kGap);
    if (below == wanted || area.contains(below)) return below.topLeft();
    QRect above = wanted;
    for (auto b = hit(above); b != busy.end(); b = hit(above)) above.moveBottom(b->top() - 1 - kGap);
    return area.contains(above) ? above.topLeft() : wanted.topLeft();
}

QPoint RECAreaWidget::FreePlaceOnScreen(const QRect& wanted, const std::vector<QRect>& placed) const {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    return origin + FreeMarkPlace(wanted.translated(-origin), rect(), MoveButtonPlace(), placed);
}

// Returns screen coordinates; an index without an entry gives the frame's own origin.
QPoint RECAreaWidget::CalcMarkPosition(int index, bool fit) {
    if (index < 0 || index >= static_cast<int>(m_selectedMarks.size())) return mapToGlobal(QPoint(0, 0));
    UsrSettingInfo& e = m_selectedMarks[index];
    SetDialog* dialog = GetSetDialog();
    const bool isText = dialog && dialog->GetMarkType(e.id);
    const int fontSize = dialog ? dialog->GetMarkFontSize(e.id) : 0;
    // The settings dialog keeps the text in the local code page (GBK): a
    // Chinese character counts two bytes, as where the layout was made.
    const int length = dialog ? static_cast<int>(dialog->GetMarkText(e.id).size()) : 0;
    return mapToGlobal(MarkPositionIn(&e, width(), height(), fit, isText, fontSize, length));
}
