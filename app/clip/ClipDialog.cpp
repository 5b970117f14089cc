#include "app/clip/ClipDialog.h"

#include <QLabel>

#include <algorithm>

#include "app/widgets/NodeButton.h"

namespace {
ClipDialog* g_pClipDialog = nullptr;
constexpr int kTrackWidth = 1004;
constexpr int kSliderMax = 10000;
constexpr int kNodeTop = 520;
}  // namespace

ClipDialog* GetClipDialog() { return g_pClipDialog; }

ClipDialog::ClipDialog(QWidget* parent) : FramelessDialog(parent) {
    g_pClipDialog = this;
    resize(1000, 680);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(50, 50, 900, 580);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    SetPanel(body, 5, kNoShadow);
    m_pMainWidget = body;
    m_pTimeTip = new QLabel(this);
    m_pTimeTip->setObjectName(QStringLiteral("timeToolTip"));
    m_pTimeTip->setStyleSheet(QStringLiteral(
        "background-color: rgb(34, 34, 34); color: white; font: 12px \"Microsoft YaHei\"; padding: 2px 6px;"));
    m_pTimeTip->hide();
}

ClipDialog::~ClipDialog() {
    if (g_pClipDialog == this) g_pClipDialog = nullptr;
}

void ClipDialog::AddNode(int value) {
    auto* node = new NodeButton(m_pMainWidget);
    node->move(value * kTrackWidth / kSliderMax, kNodeTop);
    node->setSliderValue(value);
    nodes.push_back(node);
    node->show();
    connect(node, &NodeButton::posChanged, this, &ClipDialog::on_nodePosChanged, Qt::UniqueConnection);
    connect(node, &NodeButton::moveFinished, this, &ClipDialog::on_nodeMoveFinished, Qt::UniqueConnection);
}

void ClipDialog::RemoveNode(NodeButton* node) {
    auto it = std::find(nodes.begin(), nodes.end(), node);
    if (it == nodes.end()) return;
    nodes.erase(it);
    node->deleteLater();
}

void ClipDialog::SelectNode(NodeButton* node) {
    if (node && !node->isSelected()) node->setState(1);
    for (NodeButton* other : nodes) {
        if (other != node && other->isSelected()) other->setState(0);
    }
}

std::pair<int, int> ClipDialog::GetNodeMoveRange() const {
    const int half = NodeButton::kWidth / 2;
    return {m_iLeftHandleX + m_iLeftHandleWidth - half, m_iRightHandleX - half};
}

void ClipDialog::ShowTimeToolTip(NodeButton* node, qint64 time) {
    if (!node) return;
    const qint64 seconds = time / 1000;
    m_pTimeTip->setText(QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60));
    m_pTimeTip->adjustSize();
    const QPoint at = node->mapTo(this, QPoint(0, 0));
    m_pTimeTip->move(at.x() + node->width() / 2 - m_pTimeTip->width() / 2, at.y() - m_pTimeTip->height() - 1);
    if (m_pTimeTip->isHidden()) m_pTimeTip->show();
    m_pTimeTip->raise();
}

void ClipDialog::HideTimeToolTip() {
    if (m_pTimeTip->isVisible()) m_pTimeTip->hide();
}

void ClipDialog::ExitClipPartMode() {}

void ClipDialog::on_nodePosChanged(int movePos) {
    auto* node = qobject_cast<NodeButton*>(sender());
    if (!node) return;
    node->move(movePos, node->y());
    ShowTimeToolTip(node, node->getTime());
}

void ClipDialog::on_nodeMoveFinished() {}

void ClipDialog::initDialog(const QString& filePath) { m_filePath = filePath; }

void ClipDialog::CloseAllDialogs() { close(); }

namespace {
Reelview* g_pReelview = nullptr;
}

Reelview* GetReelview() { return g_pReelview; }

Reelview::Reelview() : QDialog(nullptr) {
    g_pReelview = this;
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    resize(960, 600);
}

Reelview::~Reelview() {
    if (g_pReelview == this) g_pReelview = nullptr;
}

void Reelview::OpenVideo(QString videoName, QString, MyQListWidgetItem*, bool) {
    setWindowTitle(videoName);
    show();
}

void Reelview::on_CloseQtAvPlayer() { close(); }
