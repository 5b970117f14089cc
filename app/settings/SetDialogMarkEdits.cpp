// Changes of the user's watermark schemes on the platform: add, change and
// delete for the watermark dialogs, the pictures' upload, and the default
// text scheme.

#include <QSize>
#include <QString>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/files/ALYunUploadFile.h"
#include "app/files/OssAccess.h"
#include "app/portal/NetApi.h"
#include "app/settings/SetDialog.h"
#include "app/shell/RECAreaWidget.h"

namespace {

// What an edit's reply leaves for the waiting GUI thread: the id is written
// before the result (release), read after it (acquire).
struct EditOutcome {
    std::atomic<int> result{-1};
    std::string markId;
};

WaterMarkInfo TextScheme(int transparency, const std::string& text, const std::string& color, int fontType,
                         int fontSize, bool isBold) {
    WaterMarkInfo scheme;
    scheme.markType = true;
    scheme.transparency = transparency;
    scheme.text = text;
    scheme.color = color;
    scheme.fontType = fontType;
    scheme.fontSize = fontSize;
    scheme.isBold = isBold;
    return scheme;
}

WaterMarkInfo ImageScheme(int transparency, const std::string& path) {
    WaterMarkInfo scheme;
    scheme.markType = false;
    scheme.transparency = transparency;
    scheme.imagePath = path;
    return scheme;
}

}  // namespace

bool SetDialog::SendMarkEdit(int operateType, const WaterMarkInfo& scheme, const char* operation,
                             std::string* markId) {
    auto outcome = std::make_shared<EditOutcome>();
    const std::string name = operation;
    if (!PostToCurlThread([] {})) {
        LogInfo("lumo - editWaterMark %s Failed code=%s message=%s", operation, "", "no request thread");
        return false;
    }
    auto api = std::make_shared<NetApi>();
    api->editWaterMark(CUserInfo::Instance().GetUserId(), operateType, scheme,
                       [outcome, name](std::string code, std::string message, std::string id) {
                           if (code == "10000") {
                               outcome->markId = id;
                               outcome->result.store(1, std::memory_order_release);
                               return;
                           }
                           LogInfo("lumo - editWaterMark %s Failed code=%s message=%s", name.c_str(), code.c_str(),
                                   message.c_str());
                           outcome->result.store(0, std::memory_order_release);
                       });
    // The watermark dialogs return only once the platform answered; a reply
    // that never comes ends the wait at the bound as a refusal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_editWaitLimitMs);
    int result = outcome->result.load(std::memory_order_acquire);
    while (result == -1) {
        if (std::chrono::steady_clock::now() >= deadline) {
            LogWarn("lumo - editWaterMark %s no reply within %d ms", operation, m_editWaitLimitMs);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        result = outcome->result.load(std::memory_order_acquire);
    }
    if (result != 1) return false;
    *markId = outcome->markId;
    return true;
}

void SetDialog::addTextMark(int transparency, const std::string& text, const std::string& color, int fontType,
                            int fontSize, bool isBold) {
    WaterMarkInfo scheme = TextScheme(transparency, text, color, fontType, fontSize, isBold);
    std::string id;
    if (!SendMarkEdit(0, scheme, "addTextMark", &id)) return;
    scheme.id = id;
    m_markList.push_back(scheme);
}

void SetDialog::updateTextMark(int index, int transparency, const std::string& text, const std::string& color,
                               int fontType, int fontSize, bool isBold) {
    if (index < 0 || index >= static_cast<int>(m_markList.size())) return;
    WaterMarkInfo scheme = TextScheme(transparency, text, color, fontType, fontSize, isBold);
    scheme.id = m_markList[index].id;
    std::string id;
    if (!SendMarkEdit(2, scheme, "updateTextMark", &id)) return;
    WaterMarkInfo& mark = m_markList[index];
    mark.transparency = scheme.transparency;
    mark.text = scheme.text;
    mark.color = scheme.color;
    mark.fontType = scheme.fontType;
    mark.fontSize = scheme.fontSize;
    mark.isBold = scheme.isBold;
    RECAreaWidget* area = GetRECAreaWidget();
    if (area && area->IsMarkSelected(mark.id)) emit selectedMarkEdit();
}

bool SetDialog::deleteWaterMark(int index) {
    if (index < 0 || index >= static_cast<int>(m_markList.size())) return false;
    const WaterMarkInfo scheme = m_markList[index];
    std::string id;
    if (!SendMarkEdit(1, scheme, "deleteWaterMark", &id)) return false;
    m_markList.erase(m_markList.begin() + index);
    // A platform that returns no id for a delete still has the deleted
    // scheme's placement removed.
    if (id.empty()) id = scheme.id;
    RECAreaWidget* area = GetRECAreaWidget();
    if (area && area->IsMarkSelected(id)) {
        area->RemoveSelectedMark(id);
        emit selectedMarkEdit();
    }
    return true;
}

bool SetDialog::UploadMarkPicture(const std::string& path, const std::string& objectKey) {
    const int64_t size = GetFileSize(path);
    if (NetIni::Instance().GetName() == "brivo") {
        std::string encodedKey;
        Base64Encode(objectKey, &encodedKey);
        auto api = std::make_shared<NetApi>();
        return api->DoUploadFile(AnsiToUtf8(path), encodedKey);
    }
    if (!AliyunCreateDir(CUserInfo::Instance().GetWaterMarkPath(), OssCaller::kSetDialog)) return false;
    return ALYunUploadFile::MulitiPartUpload(objectKey, path, size);
}

void SetDialog::addImageMark(int transparency, const std::string& path) {
    WaterMarkInfo scheme = ImageScheme(transparency, path);
    const std::string key = MakeMarkObjectKey(path, CUserInfo::Instance().GetWaterMarkPath());
    if (!UploadMarkPicture(path, key)) return;
    scheme.imageUrl = key;
    std::string id;
    if (!SendMarkEdit(0, scheme, "addImageMark", &id)) return;
    scheme.id = id;
    m_markList.push_back(scheme);
}

void SetDialog::updateImageMark(int index, int transparency, const std::string& path) {
    if (index < 0 || index >= static_cast<int>(m_markList.size())) return;
    WaterMarkInfo scheme = ImageScheme(transparency, path);
    scheme.id = m_markList[index].id;
    const std::string key = MakeMarkObjectKey(path, CUserInfo::Instance().GetWaterMarkPath());
    if (!UploadMarkPicture(path, key)) return;
    scheme.imageUrl = key;
    std::string id;
    if (!SendMarkEdit(2, scheme, "updateImageMark", &id)) return;
    WaterMarkInfo& mark = m_markList[index];
    mark.transparency = transparency;
    mark.imagePath = path;
    mark.imageUrl = key;
    mark.imageChanged = true;
    RECAreaWidget* area = GetRECAreaWidget();
    if (!area || !area->IsMarkSelected(mark.id)) return;
    const QSize size = LimitMarkSize(mark.imageWidth, mark.imageHeight, area->size());
    mark.imageWidth = size.width();
    mark.imageHeight = size.height();
    area->SetMarkSize(mark.id, mark.imageWidth, mark.imageHeight);
    emit selectedMarkEdit();
}

QSize SetDialog::LimitMarkSize(int width, int height, const QSize& area) {
    if (width <= 0 || height <= 0) return QSize(width, height);
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    const float limitW = std::max(0.6f * static_cast<float>(area.width()), 100.0f);
    if (static_cast<float>(width) > limitW) {
        width = static_cast<int>(limitW);
        height = static_cast<int>(static_cast<float>(width) / ratio);
    }
    const float limitH = std::max(0.6f * static_cast<float>(area.height()), 100.0f);
    if (static_cast<float>(height) > limitH) {
        height = static_cast<int>(limitH);
        width = static_cast<int>(static_cast<float>(height) * ratio);
    }
    return QSize(width, height);
}

void SetDialog::AddDefaultTextMark() {
    WaterMarkInfo scheme;
    scheme.markType = true;
    scheme.transparency = 100;
    scheme.text = QStringToAnsi(QString::fromUtf8("版权所有@")) + WideToAnsi(CUserInfo::Instance().GetRealName());
    scheme.color = "000000";
    scheme.fontType = 0;
    scheme.fontSize = 14;
    scheme.isBold = false;
    std::shared_ptr<Life> life = m_life;
    // Whatever the answer, the scheme is kept; the platform's id when it
    // gave one.
    const auto keep = [life, scheme](const std::string& markId) {
        std::lock_guard<std::mutex> hold(life->lock);
        SetDialog* dialog = life->dialog;
        if (!dialog) return;
        dialog->m_markList.push_back(scheme);
        dialog->m_markList.front().id = markId;
        dialog->m_defaultMarkCreated.store(true, std::memory_order_release);
    };
    if (!PostToCurlThread([] {})) {
        LogInfo("lumo - editWaterMark AddDefaultTextMark Failed code= message=no request thread");
        keep(std::string());
        return;
    }
    auto api = std::make_shared<NetApi>();
    api->editWaterMark(CUserInfo::Instance().GetUserId(), 0, scheme,
                       [keep](std::string code, std::string message, std::string markId) {
                           if (code != "10000") {
                               LogInfo("lumo - editWaterMark AddDefaultTextMark Failed code=%s message=%s",
                                       code.c_str(), message.c_str());
                           }
                           keep(markId);
                       });
}

void SetDialog::SetMarkImageSize(int index, int width, int height) {
    if (index < 0 || index >= static_cast<int>(m_markList.size())) return;
    m_markList[index].imageWidth = width;
    m_markList[index].imageHeight = height;
}

int64_t SetDialog::GetFileSize(const std::string& path) {
    std::ifstream file(AnsiToUtf8(path), std::ios::binary | std::ios::ate);
    if (!file) return 0;
    const std::streamoff end = file.tellg();
    return end > 0 ? static_cast<int64_t>(end) : 0;
}
