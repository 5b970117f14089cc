#include "app/settings/SetDialog.h"

#include <QLabel>

#include "app/record/RecordUiLinks.h"

namespace {
SetDialog* g_pSetDialog = nullptr;

const QColor kLightColors[] = {QColor(255, 255, 0), QColor(255, 0, 0), QColor(0, 145, 255), QColor(0, 200, 0)};
}  // namespace

SetDialog* GetSetDialog() { return g_pSetDialog; }

SetDialog::SetDialog(QWidget* parent)
    : FramelessDialog(parent),
      m_hotkeyStart(QStringLiteral("Ctrl+B")),
      m_hotkeyWhiteBoard(QStringLiteral("Ctrl+E")),
      m_hotkeyCamera(QStringLiteral("Ctrl+N")) {
    g_pSetDialog = this;
    SetSetDialogVisibleReader([]() {
        SetDialog* dialog = GetSetDialog();
        return dialog && dialog->isVisible();
    });
    resize(740, 560);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(50, 50, 640, 460);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 5px;}"));
    SetPanel(body, 5, kNoShadow);
    auto* title = new QLabel(QString::fromUtf8("设置"), body);
    title->setGeometry(20, 10, 200, 30);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    // The platform's scheme list and user settings are not asked for yet: the
    // dialog starts with no schemes and the platform's default hot keys.
    m_bMarksLoaded.store(true, std::memory_order_release);
    m_bSettingsLoaded.store(true, std::memory_order_release);
}

SetDialog::~SetDialog() {
    if (g_pSetDialog == this) {
        g_pSetDialog = nullptr;
        SetSetDialogVisibleReader(nullptr);
    }
}

bool SetDialog::IsServerDataLoaded() const {
    return m_bMarksLoaded.load(std::memory_order_acquire) && m_bSettingsLoaded.load(std::memory_order_acquire);
}

void SetDialog::AddDefaultTextMark() {
    WaterMarkInfo mark;
    mark.id = std::to_string(m_marks.size() + 1);
    mark.markType = true;
    mark.transparency = 100;
    mark.color = "ffffff";
    mark.fontSize = 20;
    m_marks.push_back(mark);
    m_bDefaultMarkCreated.store(true, std::memory_order_release);
}

void SetDialog::InitSettingValues(const QString& videoPath, int qualityIndex, bool hardwareEncoding) {
    m_videoPath = videoPath;
    m_iQualityIndex = qualityIndex;
    m_bHardwareEncoding = hardwareEncoding;
}

void SetDialog::RefreshMarkList() {}

void SetDialog::SetCurrentTab(int index) { m_iCurrentTab = index; }

void SetDialog::CloseSettings() { close(); }

QColor SetDialog::GetLightQColor() const {
    const int count = static_cast<int>(sizeof(kLightColors) / sizeof(kLightColors[0]));
    return kLightColors[(m_iLightColor >= 0 && m_iLightColor < count) ? m_iLightColor : 0];
}

const WaterMarkInfo* SetDialog::FindMark(const std::string& id) const {
    for (const WaterMarkInfo& mark : m_marks) {
        if (mark.id == id) return &mark;
    }
    return nullptr;
}

bool SetDialog::GetMarkType(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark && mark->markType;
}

int SetDialog::GetMarkTransparency(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark ? mark->transparency : 0;
}

std::string SetDialog::GetMarkText(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark ? mark->text : std::string();
}

std::string SetDialog::GetMarkColor(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark ? mark->color : std::string();
}

int SetDialog::GetMarkFontType(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark ? mark->fontType : 0;
}

int SetDialog::GetMarkFontSize(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark ? mark->fontSize : 0;
}

bool SetDialog::GetMarkIsBold(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark && mark->isBold;
}

std::string SetDialog::GetMarkImagePath(const std::string& id) const {
    const WaterMarkInfo* mark = FindMark(id);
    return mark ? mark->imagePath : std::string();
}

void SetDialog::UnselectMark(const std::string& id) {
    for (WaterMarkInfo& mark : m_marks) {
        if (mark.id == id) mark.isSelected = false;
    }
}
