// Changes of the user's watermark schemes on the platform: add, change and
// delete for the watermark dialogs, the pictures' upload, and the default
// text scheme. The uploads and requests run on the HTTP worker thread; the
// list changes on the GUI thread when an edit's end comes back.

#include <QMetaObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/files/ALYunUploadFile.h"
#include "app/files/OssAccess.h"
#include "app/portal/NetApi.h"
#include "app/settings/SetDialog.h"
#include "app/widgets/LmTipDialog.h"

namespace {

// markType true marks a text scheme and false a picture. The id is not set here: a change copies
// it from the list, an add gets it from the platform's answer.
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

// imageUrl is still to come: MarkEdit::UploadFirst fills it with the object key.
WaterMarkInfo ImageScheme(int transparency, const std::string& path) {
    WaterMarkInfo scheme;
    scheme.markType = false;
    scheme.transparency = transparency;
    scheme.imagePath = path;
    return scheme;
}

// What the upload of the picture at path needs, read on the GUI thread: its
// object key, the platform's name and the user's watermark path.
void PrepareMarkUpload(const std::string& path, std::string* objectKey, std::string* platformName,
                       std::string* waterMarkPath) {
    *waterMarkPath = CUserInfo::Instance().GetWaterMarkPath();
    *objectKey = SetDialog::MakeMarkObjectKey(path, *waterMarkPath);
    *platformName = NetIni::Instance().GetName();
}

}  // namespace

// One edit on its way. Made on the GUI thread; the HTTP worker reads only
// what was set before the edit was posted to it. apply, finished, sent and
// ended belong to the GUI thread.
struct SetDialog::MarkEdit {
    // The user id is copied here so that the worker does not have to read CUserInfo.
    MarkEdit(int type, const char* name, MarkEditFinished whenEnded)
        : operateType(type), operation(name), userId(CUserInfo::Instance().GetUserId()),
          finished(std::move(whenEnded)) {}
    // The picture at path goes up before the scheme, under its object key.
    void UploadFirst(const std::string& path) {
        // Writes into scheme.imageUrl, so the scheme has to be assigned before UploadFirst is
        // called; a later assignment would wipe the key.
        PrepareMarkUpload(path, &scheme.imageUrl, &platformName, &waterMarkPath);
        upload = true;
        picturePath = path;
    }

    // 0 adds, 1 deletes and 2 changes a scheme.
    int operateType = 0;
    WaterMarkInfo scheme;
    std::string operation;
    std::string userId;
    bool upload = false;
    std::string picturePath;
    std::string platformName;
    std::string waterMarkPath;
    // What the platform's yes changes, given the returned id.
    std::function<void(const std::string& markId)> apply;
    MarkEditFinished finished;
    // Tells FinishMarkEdit whether this edit was counted in m_pendingMarkEdits, so that one
    // refused before sending is not counted down.
    bool sent = false;
    // The reply and the wait limit can both end an edit; the first to arrive sets this and the
    // other is dropped.
    bool ended = false;
    // Set on the GUI thread when the wait gave up: an edit whose upload was
    // still running then is not sent after it.
    std::atomic<bool> abandoned{false};
};

// Runs one edit from posting to its end: the worker uploads the picture if there is one, sends the
// request and reports back, while a timer on the GUI thread limits the wait. The scheme, the
// upload fields and apply have to be complete before this call.
void SetDialog::SendMarkEdit(const std::shared_ptr<MarkEdit>& edit) {
    edit->sent = true;
    ++m_pendingMarkEdits;
    // Shared, so the worker can still ask for the dialog after it is gone.
    std::shared_ptr<Life> life = m_life;
    // Hands the end to the GUI thread while the dialog lives; a dialog
    // destroyed meanwhile takes its queued calls with it.
    const auto report = [life, edit](MarkEditEnd end, const std::string& markId) {
        // Held over both the null test and invokeMethod, so code that takes the same lock cannot
        // change the pointer between them.
        std::lock_guard<std::mutex> hold(life->lock);
        SetDialog* dialog = life->dialog;
        if (!dialog) return;
        QMetaObject::invokeMethod(
            dialog, [dialog, edit, end, markId]() { dialog->FinishMarkEdit(edit, end, markId); },
            Qt::QueuedConnection);
    };
    const bool posted = PostToCurlThread([edit, report]() {
        // A text scheme has upload false and goes straight to the request. A picture is uploaded
        // first, and a failed upload ends the edit without a request.
        if (edit->upload && !UploadMarkPicture(edit->picturePath, edit->scheme.imageUrl, edit->platformName,
                                               edit->waterMarkPath)) {
            LogInfo("lumo - editWaterMark %s upload Failed path=%s", edit->operation.c_str(),
                    edit->picturePath.c_str());
            report(MarkEditEnd::kUploadFailed, std::string());
            return;
        }
        // Looked at after the upload, during which the wait may have run out. Nothing is reported
        // because the timer has already ended the edit. The acquire pairs with the release store
        // in the timer.
        if (edit->abandoned.load(std::memory_order_acquire)) {
            LogInfo("lumo - editWaterMark %s not sent: no longer awaited", edit->operation.c_str());
            return;
        }
        auto api = std::make_shared<NetApi>();
        api->editWaterMark(edit->userId, edit->operateType, edit->scheme,
                           [edit, report](std::string code, std::string message, std::string markId) {
                               // Only this code counts as the platform's yes, and only then does
                               // the returned id travel on to apply.
                               if (code == "10000") {
                                   report(MarkEditEnd::kDone, markId);
                                   return;
                               }
                               LogInfo("lumo - editWaterMark %s Failed code=%s message=%s",
                                       edit->operation.c_str(), code.c_str(), message.c_str());
                               // A failed request carries no code.
                               report(code.empty() ? MarkEditEnd::kNoReply : MarkEditEnd::kRefused, std::string());
                           });
    });
    // Without a worker no reply can come, so the edit ends as unanswered and no timer is started.
    // The count was already raised, and FinishMarkEdit lowers it again.
    if (!posted) {
        LogInfo("lumo - editWaterMark %s Failed code=%s message=%s", edit->operation.c_str(), "",
                "no request thread");
        EndMarkEditLater(edit, MarkEditEnd::kNoReply);
        return;
    }
    // The limit runs from the posting, so it covers the time in the worker's queue, the upload and
    // the request together. The dialog is the timer's context, so the call is dropped if the
    // dialog goes first.
    const int limit = m_editWaitLimitMs;
    QTimer::singleShot(limit, this, [this, edit, limit]() {
        if (edit->ended) return;
        LogWarn("lumo - editWaterMark %s no reply within %d ms", edit->operation.c_str(), limit);
        edit->abandoned.store(true, std::memory_order_release);
        FinishMarkEdit(edit, MarkEditEnd::kNoReply, std::string());
    });
}

// Queued even though the caller is on the GUI thread, so finished does not run inside the call
// that started the edit. deleteWaterMark, for example, has returned false before finished(false)
// arrives.
void SetDialog::EndMarkEditLater(const std::shared_ptr<MarkEdit>& edit, MarkEditEnd end) {
    QMetaObject::invokeMethod(
        this, [this, edit, end]() { FinishMarkEdit(edit, end, std::string()); }, Qt::QueuedConnection);
}

// Every end of a MarkEdit passes here on the GUI thread. ended is set before the callbacks, so a
// second end arriving while one of them runs is dropped. apply goes before finished, so the
// caller's callback already sees the changed list.
void SetDialog::FinishMarkEdit(const std::shared_ptr<MarkEdit>& edit, MarkEditEnd end, const std::string& markId) {
    if (edit->ended) return;
    edit->ended = true;
    if (edit->sent) --m_pendingMarkEdits;
    const bool done = end == MarkEditEnd::kDone;
    if (done && edit->apply) edit->apply(markId);
    if (edit->finished) edit->finished(done);
    // kNotSent stays without a message: an index outside the list only gives finished(false).
    if (!done && end != MarkEditEnd::kNotSent) ShowMarkEditFailure(edit->operateType == 1, end);
}

void SetDialog::ShowMarkEditFailure(bool deleting, MarkEditEnd end) {
    // Made once and owned by this dialog; a later failure reuses it and replaces its texts.
    if (!m_markEditTip) {
        m_markEditTip = new LmTipDialog(this);
        m_markEditTip->setWindowModality(Qt::WindowModal);
        m_markEditTip->SetIconType(1);
        m_markEditTip->SetCancelVisible(false);
        m_markEditTip->SetEnsureGeometry(330, 62, 60, 32);
    }
    m_markEditTip->SetTipText(deleting ? QString::fromUtf8("水印方案删除失败") : QString::fromUtf8("水印方案保存失败"));
    const char* reason = end == MarkEditEnd::kRefused        ? "平台未接受，请稍后重试"
                         : end == MarkEditEnd::kUploadFailed ? "图片上传失败，请检查网络"
                                                             : "平台未响应，请检查网络";
    m_markEditTip->SetSupplementText(QString::fromUtf8(reason));
    // Shown without a nested event loop, centred over this dialog.
    const QRect frame = frameGeometry();
    // Half of the spare space goes on each side: a frame at x = 100, 800 wide, with a tip 400 wide
    // gives x = 300.
    m_markEditTip->move(frame.x() + (frame.width() - m_markEditTip->width()) / 2,
                        frame.y() + (frame.height() - m_markEditTip->height()) / 2);
    m_markEditTip->show();
    m_markEditTip->raise();
}

// apply captures a copy of the scheme and not the edit, because an edit whose own apply held it
// would never be freed. The copy is taken here, so a picture's object key must already be in it.
void SetDialog::SendMarkAdd(const std::shared_ptr<MarkEdit>& edit) {
    const WaterMarkInfo scheme = edit->scheme;
    edit->apply = [this, scheme](const std::string& markId) {
        m_markList.push_back(scheme);
        m_markList.back().id = markId;
    };
    SendMarkEdit(edit);
}

void SetDialog::addTextMark(int transparency, const std::string& text, const std::string& color, int fontType,
                            int fontSize, bool isBold, MarkEditFinished finished) {
    auto edit = std::make_shared<MarkEdit>(0, "addTextMark", std::move(finished));
    edit->scheme = TextScheme(transparency, text, color, fontType, fontSize, isBold);
    SendMarkAdd(edit);
}

// The index is checked now to find the scheme's id and again when the answer comes. If entry 2 was
// deleted meanwhile, another scheme may stand at 2, and the differing id stops the change from
// landing on it.
void SetDialog::updateTextMark(int index, int transparency, const std::string& text, const std::string& color,
                               int fontType, int fontSize, bool isBold, MarkEditFinished finished) {
    // Made before the index check so that finished is called for a bad index too.
    auto edit = std::make_shared<MarkEdit>(2, "updateTextMark", std::move(finished));
    if (index < 0 || index >= static_cast<int>(m_markList.size())) {
        EndMarkEditLater(edit, MarkEditEnd::kNotSent);
        return;
    }
    edit->scheme = TextScheme(transparency, text, color, fontType, fontSize, isBold);
    edit->scheme.id = m_markList[index].id;
    const WaterMarkInfo scheme = edit->scheme;
    edit->apply = [this, index, scheme](const std::string&) {
        // The list may have changed while the platform answered.
        if (index >= static_cast<int>(m_markList.size()) || m_markList[index].id != scheme.id) return;
        // Copied field by field, so what TextScheme does not fill, such as the picture sizes,
        // stays as it is in the list.
        WaterMarkInfo& mark = m_markList[index];
        mark.transparency = scheme.transparency;
        mark.text = scheme.text;
        mark.color = scheme.color;
        mark.fontType = scheme.fontType;
        mark.fontSize = scheme.fontSize;
        mark.isBold = scheme.isBold;
        IMarkBoard* area = m_markBoard.get();
        // The board may not exist, and the signal is wanted only if the changed scheme is placed
        // on it.
        if (area && area->IsMarkSelected(mark.id)) emit selectedMarkEdit();
    };
    SendMarkEdit(edit);
}

// true means that the delete was started, not that it succeeded; the outcome comes through
// finished.
bool SetDialog::deleteWaterMark(int index, MarkEditFinished finished) {
    auto edit = std::make_shared<MarkEdit>(1, "deleteWaterMark", std::move(finished));
    if (index < 0 || index >= static_cast<int>(m_markList.size())) {
        EndMarkEditLater(edit, MarkEditEnd::kNotSent);
        return false;
    }
    edit->scheme = m_markList[index];
    const std::string storedId = edit->scheme.id;
    edit->apply = [this, index, storedId](std::string markId) {
        // The entry goes only if it is still the same scheme at that index. The placement below is
        // looked up by id, so it is removed even when the list has shifted.
        if (index < static_cast<int>(m_markList.size()) && m_markList[index].id == storedId) {
            m_markList.erase(m_markList.begin() + index);
        }
        // A platform that returns no id for a delete still has the deleted
        // scheme's placement removed.
        if (markId.empty()) markId = storedId;
        IMarkBoard* area = m_markBoard.get();
        if (area && area->IsMarkSelected(markId)) {
            area->RemoveSelectedMark(markId);
            emit selectedMarkEdit();
        }
    };
    SendMarkEdit(edit);
    return true;
}

// Blocks the HTTP worker until the picture is up or has failed. Names and paths come as arguments,
// read earlier on the GUI thread, so no dialog state is touched here.
bool SetDialog::UploadMarkPicture(const std::string& path, const std::string& objectKey,
                                  const std::string& platformName, const std::string& waterMarkPath) {
    const int64_t size = GetFileSize(path);
    // This platform takes the file through NetApi under the Base64 form of the key; the others get
    // the plain key and the file's size.
    if (platformName == "brivo") {
        std::string encodedKey;
        Base64Encode(objectKey, &encodedKey);
        auto api = std::make_shared<NetApi>();
        return api->DoUploadFile(AnsiToUtf8(path), encodedKey);
    }
    // The directory comes first; if it cannot be made the upload is not tried and the edit ends as
    // kUploadFailed.
    if (!AliyunCreateDir(waterMarkPath, OssCaller::kSetDialog)) return false;
    return ALYunUploadFile::MulitiPartUpload(objectKey, path, size);
}

// The order matters: ImageScheme replaces the whole scheme, UploadFirst adds the object key to it,
// and SendMarkAdd then copies the result for the list.
void SetDialog::addImageMark(int transparency, const std::string& path, MarkEditFinished finished) {
    auto edit = std::make_shared<MarkEdit>(0, "addImageMark", std::move(finished));
    edit->scheme = ImageScheme(transparency, path);
    edit->UploadFirst(path);
    SendMarkAdd(edit);
}

void SetDialog::updateImageMark(int index, int transparency, const std::string& path, MarkEditFinished finished) {
    auto edit = std::make_shared<MarkEdit>(2, "updateImageMark", std::move(finished));
    if (index < 0 || index >= static_cast<int>(m_markList.size())) {
        EndMarkEditLater(edit, MarkEditEnd::kNotSent);
        return;
    }
    edit->scheme = ImageScheme(transparency, path);
    edit->scheme.id = m_markList[index].id;
    // The picture goes up again even when it is the same.
    edit->UploadFirst(path);
    // Copied after UploadFirst, so the list entry gets the new object key as well as the new path.
    const WaterMarkInfo scheme = edit->scheme;
    edit->apply = [this, index, scheme](const std::string&) {
        if (index >= static_cast<int>(m_markList.size()) || m_markList[index].id != scheme.id) return;
        WaterMarkInfo& mark = m_markList[index];
        mark.transparency = scheme.transparency;
        mark.imagePath = scheme.imagePath;
        mark.imageUrl = scheme.imageUrl;
        mark.imageChanged = true;
        IMarkBoard* area = m_markBoard.get();
        // A scheme that is not on the board keeps its stored size; the limit depends on the
        // board's own size.
        if (!area || !area->IsMarkSelected(mark.id)) return;
        const QSize size = LimitMarkSize(mark.imageWidth, mark.imageHeight, area->MarkBoardWidget()->size());
        mark.imageWidth = size.width();
        mark.imageHeight = size.height();
        area->SetMarkSize(mark.id, mark.imageWidth, mark.imageHeight);
        emit selectedMarkEdit();
    };
    SendMarkEdit(edit);
}

// Shrinks a picture to at most 0.6 of the area each way, keeping its ratio and never enlarging it.
// In an area of 800 by 600 the limits are 480 and 360: 1000 by 500 becomes 480 by 240, and 400 by
// 1000 becomes 144 by 360.
QSize SetDialog::LimitMarkSize(int width, int height, const QSize& area) {
    // Returned unchanged, which also keeps a zero height out of the division.
    if (width <= 0 || height <= 0) return QSize(width, height);
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    // The floor of 100 keeps marks visible in a small area: 120 wide would give 72, so 100
    // applies.
    const float limitW = std::max(0.6f * static_cast<float>(area.width()), 100.0f);
    if (static_cast<float>(width) > limitW) {
        width = static_cast<int>(limitW);
        height = static_cast<int>(static_cast<float>(width) / ratio);
    }
    // Runs on the size already limited in width. It can only make the width smaller, so the first
    // limit still holds.
    const float limitH = std::max(0.6f * static_cast<float>(area.height()), 100.0f);
    if (static_cast<float>(height) > limitH) {
        height = static_cast<int>(limitH);
        width = static_cast<int>(static_cast<float>(height) * ratio);
    }
    return QSize(width, height);
}

// Goes its own way without a MarkEdit: it is not counted in m_pendingMarkEdits, has no wait limit
// and shows no failure tip.
void SetDialog::AddDefaultTextMark() {
    WaterMarkInfo scheme;
    scheme.markType = true;
    scheme.transparency = 100;
    scheme.text = QStringToAnsi(QString::fromUtf8("版权所有@")) + WideToAnsi(CUserInfo::Instance().GetRealName());
    scheme.color = "000000";
    scheme.fontType = 0;
    scheme.fontSize = 14;
    scheme.isBold = false;
    // Whatever the answer, the scheme is kept (on the GUI thread, where the
    // list lives); the platform's id when it gave one. A dialog destroyed
    // meanwhile drops the call.
    std::shared_ptr<Life> life = m_life;
    const auto keep = [life, scheme](const std::string& markId) {
        std::lock_guard<std::mutex> hold(life->lock);
        SetDialog* self = life->dialog;
        if (!self) return;
        // Called on the GUI thread this runs at once, from the worker it is queued. In the direct
        // case life->lock is still held, so the lambda must not take it.
        QMetaObject::invokeMethod(
            self,
            [self, scheme, markId]() {
                self->m_markList.push_back(scheme);
                self->m_markList.front().id = markId;
                // Set last and with release, so a thread that reads the flag with acquire also
                // sees the list entry.
                self->m_defaultMarkCreated.store(true, std::memory_order_release);
            },
            Qt::AutoConnection);
    };
    // The empty task only asks whether there is a worker to take requests; without one the scheme
    // is kept with an empty id.
    if (!PostToCurlThread([] {})) {
        LogInfo("lumo - editWaterMark AddDefaultTextMark Failed code= message=no request thread");
        keep(std::string());
        return;
    }
    auto api = std::make_shared<NetApi>();
    api->editWaterMark(CUserInfo::Instance().GetUserId(), 0, scheme,
                       [keep](std::string code, std::string message, std::string markId) {
                           // A refusal is only logged; keep runs either way with whatever id came
                           // back.
                           if (code != "10000") {
                               LogInfo("lumo - editWaterMark AddDefaultTextMark Failed code=%s message=%s",
                                       code.c_str(), message.c_str());
                           }
                           keep(markId);
                       });
}

// Sets the size that updateImageMark later limits to the board; an index outside the list is
// ignored.
void SetDialog::SetMarkImageSize(int index, int width, int height) {
    if (index < 0 || index >= static_cast<int>(m_markList.size())) return;
    m_markList[index].imageWidth = width;
    m_markList[index].imageHeight = height;
}

// Opens the file at its end, so the read position is the size. A file that cannot be opened gives
// 0, the same as an empty one, and so does a failed tellg, which returns -1.
int64_t SetDialog::GetFileSize(const std::string& path) {
    std::ifstream file(AnsiToUtf8(path), std::ios::binary | std::ios::ate);
    if (!file) return 0;
    const std::streamoff end = file.tellg();
    return end > 0 ? static_cast<int64_t>(end) : 0;
}
