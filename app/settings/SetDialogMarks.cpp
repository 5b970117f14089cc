// The watermark scheme list of the settings dialog: fetching it with its
// pictures, the four cards, ticks, the watermark dialogs and the placements
// handed to the record area.

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTransform>

#include "app/core/DataFolder.h"
#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/files/OssAccess.h"
#include "app/portal/MyWinHttp.h"
#include "app/portal/NetApi.h"
#include "app/settings/FontFamilyList.h"
#include "app/settings/MarkPicture.h"
#include "app/settings/SetDialog.h"
#include "app/settings/SettingsHost.h"
#include "app/settings/Ui_SetDialog.h"
#include "common/AddressForLog.h"

namespace {

// Keeps m_markList as the one store from which the cards, the ticks and the placements for the
// mark board are derived. GetWaterMarks starts a request whose answer reaches onGetWaterMarks; the
// pictures are downloaded there and ApplyWaterMarks swaps the finished list in. RefreshMarkList
// maps list entry i to card i and recounts the ticks, while on_showSelectedMarks turns the ticked
// entries into placements. InitMarkSlots has to run before any card is drawn, since the card
// methods index the widget lists it fills.
const char kTickOn[] = "border-image: url(:/watermark/images/img_watermark_sel.png);background: transparent;";
const char kTickOff[] = "border-image: url(:/watermark/images/img_watermark_unsel.png);background: transparent;";

// Scheme texts and paths travel in the program's one 8-bit codec (GBK).
QString FromGb2312(const std::string& text) { return AnsiToQString(text); }

// name split at its last ".": base before it, extension after it (none
// without a ".").
void SplitName(const std::string& name, std::string* base, std::string* extension, bool* hasDot) {
    // "a.b.png" gives "a.b" and "png". hasDot tells "logo." from "logo": both have an empty
    // extension, but only the first gets its dot back when the name is joined again.
    const size_t dot = name.rfind('.');
    *hasDot = dot != std::string::npos;
    *base = *hasDot ? name.substr(0, dot) : name;
    *extension = *hasDot ? name.substr(dot + 1) : std::string();
}

}  // namespace

// The lists run in parallel: entry i of each belongs to card i, which shows m_markList[i].
// m_markSlotCount must not exceed the length of any of them, because the card methods use it as
// their only upper bound.
void SetDialog::InitMarkSlots() {
    m_markNameLabels = {ui->markLabel, ui->markLabel_2, ui->markLabel_3, ui->markLabel_4};
    m_markWidgets = {ui->markWidget1, ui->markWidget2, ui->markWidget3, ui->markWidget4};
    m_markEditButtons = {ui->markButton, ui->markButton_2, ui->markButton_3, ui->markButton_4};
    m_markTextLabels = {ui->markTextLabel, ui->markTextLabel_2, ui->markTextLabel_3, ui->markTextLabel_4};
    m_markSelLabels = {ui->markSelLabel, ui->markSelLabel_2, ui->markSelLabel_3, ui->markSelLabel_4};
    m_markSelButtons = {ui->markSelButton, ui->markSelButton_2, ui->markSelButton_3, ui->markSelButton_4};
    m_markSlotCount = 4;
}

// Code "00" is not the success code, so that path ends in ApplyWaterMarks with ok false: the
// present list stays, waiting placements are still ticked and the load still counts as answered.
void SetDialog::GetWaterMarks() {
    // Without the HTTP worker the request would never be answered: it fails
    // here as the platform client would report it.
    if (!PostToCurlThread([] {})) {
        onGetWaterMarks("00", std::string(), {});
        return;
    }
    // The callback shares ownership of Life, not of the dialog, so it can run after the dialog is
    // gone and then finds a null pointer.
    std::shared_ptr<Life> life = m_life;
    auto api = std::make_shared<NetApi>();
    api->getWaterMark(CUserInfo::Instance().GetUserId(),
                      [life](std::string code, std::string message, const std::vector<WaterMarkInfo>& list) {
                          // Held for the whole handler, picture downloads included, so whoever
                          // takes this lock to clear the dialog pointer waits until the handler
                          // has returned.
                          std::lock_guard<std::mutex> hold(life->lock);
                          if (life->dialog) life->dialog->onGetWaterMarks(code, message, list);
                      });
}

void SetDialog::onGetWaterMarks(const std::string& code, const std::string& message,
                                const std::vector<WaterMarkInfo>& list) {
    const bool ok = code == "10000";
    if (!ok) {
        LogInfo("lumo - getWaterMark onGetWaterMarks Failed code=%s message=%s", code.c_str(), message.c_str());
    }
    // The pictures are fetched here (the HTTP worker); the list itself is the
    // GUI thread's and is replaced there.
    std::vector<WaterMarkInfo> marks;
    if (ok) {
        for (const WaterMarkInfo& mark : list) {
            marks.push_back(mark);
            // Only image schemes (markType false) have a picture to fetch. A failed fetch leaves
            // the path empty but keeps the scheme in the list; its card then stays blank.
            if (!mark.markType) marks.back().imagePath = FetchMarkPicture(mark.imageUrl);
        }
    }
    // Already on the dialog's own thread, as when GetWaterMarks reports the missing worker itself:
    // the result is applied before the call returns. Otherwise it is queued with the dialog as
    // context, and Qt drops the call if the dialog is destroyed first.
    if (QThread::currentThread() == thread()) {
        ApplyWaterMarks(ok, std::move(marks));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, ok, marks = std::move(marks)]() mutable { ApplyWaterMarks(ok, std::move(marks)); },
        Qt::QueuedConnection);
}

void SetDialog::ApplyWaterMarks(bool ok, std::vector<WaterMarkInfo> marks) {
    // A failed request leaves the earlier list and its ticks as they were.
    if (ok) m_markList = std::move(marks);
    // User settings that came first: their ticks and sizes now that the
    // schemes are here.
    const bool settingsWaiting = m_bPlacementsPending;
    // Cleared before the signal goes out, so a slot that gets back here does not tick the same
    // placements twice.
    m_bPlacementsPending = false;
    if (settingsWaiting) {
        TickStoredPlacements();
        emit selectedMarksChanged();
    }
    // Stored last and with release order: a thread that reads true with acquire also sees the list
    // written above. It is set after a failure too, so it means that an answer came, not that
    // schemes exist.
    m_marksLoaded.store(true, std::memory_order_release);
}

// Only adds ticks; schemes without a stored placement keep their state. m_selectedMarkCount is not
// touched here and is right again after the next RefreshMarkList.
void SetDialog::TickStoredPlacements() {
    for (const UsrSettingInfo& placement : m_storedPlacements) {
        for (WaterMarkInfo& mark : m_markList) {
            if (mark.id != placement.id) continue;
            mark.isSelected = true;
            mark.imageWidth = placement.markWidth;
            mark.imageHeight = placement.markHeight;
        }
    }
}

// Returns the local path in the 8-bit codec, or an empty string when the name, the download or the
// picture itself is refused. It blocks for the length of the download.
std::string SetDialog::FetchMarkPicture(const std::string& imageUrl) {
    QString folder;
    GetWaterMarkDir(folder);
    std::string localPath;
    if (folder.isEmpty() ||
        !MakeMarkLocalPath(imageUrl, CUserInfo::Instance().GetWaterMarkPath(), folder, &localPath)) {
        LogWarn("lumo - %s picture name refused imageUrl=%s", LOG_FN, AddressForLog(imageUrl).c_str());
        return std::string();
    }
    // The service name chooses the transport: a plain HTTP download from the split address, or an
    // object storage read that takes imageUrl as the key.
    if (NetIni::Instance().GetName() == "brivo") {
        CMyWinHttp http;
        std::string host;
        int port = 0;
        std::string path;
        std::string extra;
        bool https = false;
        if (!http.CrackUrlEx(imageUrl, host, port, path, extra, https)) {
            LogWarn("lumo - SetDialog::onGetWaterMarks CMyWinHttp::CrackUrlEx uploadURL=%s",
                    AddressForLog(imageUrl).c_str());
        }
        if (!http.OpenPostConn(host, port, "vexa_rec")) LogWarn("lumo - SetDialog::onGetWaterMarks OpenPostConn FALSE");
        if (!http.downloadFile2(path + extra, AnsiToWide(localPath), https)) return std::string();
    } else if (!GetObjectToFile(localPath, imageUrl)) {
        return std::string();
    }
    // Checked here, off the GUI thread, under the same bounds as a picked
    // picture; a refused picture is handled as a failed download.
    const QString refusal = markpicture::PrepareStored(FromGb2312(localPath));
    if (!refusal.isEmpty()) {
        LogWarn("lumo - %s picture refused imageUrl=%s reason=%s", LOG_FN, AddressForLog(imageUrl).c_str(),
                refusal.toUtf8().constData());
        // The refused file is removed so that it does not stay in the watermark folder under the
        // scheme's name.
        QFile::remove(FromGb2312(localPath));
        return std::string();
    }
    return localPath;
}

// Leaves dir untouched when there is no data folder, so callers should pass in an empty string and
// test it afterwards.
void GetMarkImageDir(QString& dir) {
    const QString data = GetDataDirRuleA();
    if (data.isEmpty()) return;
    dir = data + QStringLiteral("/WaterMark");
    QDir().mkpath(dir);
}

std::string SetDialog::GetFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the base name is encoded; the extension stays readable. "/pics/logo.png" becomes the
// watermark path followed by "bG9nbw==.png". Standard Base64 has no ".", so MakeMarkLocalPath can
// split at the last dot and get the name back.
std::string SetDialog::MakeMarkObjectKey(const std::string& localPath, const std::string& waterMarkPath) {
    std::string base;
    std::string extension;
    bool hasDot = false;
    SplitName(GetFileName(localPath), &base, &extension, &hasDot);
    std::string encoded;
    Base64Encode(base, &encoded);
    return waterMarkPath + encoded + (hasDot ? "." + extension : std::string());
}

// Reverses MakeMarkObjectKey into a path directly inside folder. localPath is written only on
// success, and the folder must already exist.
bool SetDialog::MakeMarkLocalPath(const std::string& imageUrl, const std::string& waterMarkPath,
                                  const QString& folder, std::string* localPath) {
    // Standard Base64 holds "/": behind the user's watermark path the whole
    // rest is the encoded name.
    const bool underPath = !waterMarkPath.empty() && imageUrl.size() > waterMarkPath.size() &&
                           imageUrl.compare(0, waterMarkPath.size(), waterMarkPath) == 0;
    const std::string fileName = underPath ? imageUrl.substr(waterMarkPath.size()) : GetUrlFileName(imageUrl);
    std::string base;
    std::string extension;
    bool hasDot = false;
    SplitName(fileName, &base, &extension, &hasDot);
    std::string decoded;
    if (!Base64Decode(base, &decoded)) return false;
    const std::string name = decoded + (hasDot ? "." + extension : std::string());
    // Checked after decoding, because separators may appear only then: "Li4vYQ==" holds no "/" but
    // decodes to "../a", which is refused.
    if (name.empty() || name == "." || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos) {
        return false;
    }
    // The canonical path is empty for a folder that does not exist. It also resolves links, so the
    // comparison below sets the wanted file's parent against the real folder.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return false;
    const QString wanted = QDir::cleanPath(root + QLatin1Char('/') + AnsiToQString(name));
    if (QFileInfo(wanted).absolutePath() != root) return false;
    *localPath = QStringToAnsi(folder) + "/" + name;
    return true;
}

// Takes "#RRGGBB" or "RRGGBB": "#FF8000" gives 255, 128, 0. Another length, or a pair that
// std::stoi rejects by throwing, gives opaque black.
QColor SetDialog::ParseMarkColor(const std::string& text) {
    const auto hex = [&text](size_t at) { return std::stoi(text.substr(at, 2), nullptr, 16); };
    try {
        if (text.size() == 7) return QColor(hex(1), hex(3), hex(5), 255);
        if (text.size() == 6) return QColor(hex(0), hex(2), hex(4), 255);
    } catch (const std::exception&) {
    }
    return QColor(0, 0, 0, 255);
}

// Breaks between characters, not words, and measures with the metrics passed in, so these must
// belong to the font the label will use.
QString SetDialog::WrapMarkText(const QString& text, const QFontMetrics& metrics, int width) {
    QString result;
    QString line;
    for (const QChar c : text) {
        // The empty-line test lets a character wider than the whole width stand on a line of its
        // own instead of putting an empty line before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
            result += line + QLatin1Char('\n');
            line.clear();
        }
        line += c;
    }
    return result + line;
}

// Centres a picture that fits at its own size; a larger one is shrunk with its proportions kept.
void SetDialog::FitMarkPreview(int w, int h, int index) {
    if (index < 0 || index >= m_markSlotCount || w <= 0 || h <= 0) return;
    QLabel* preview = m_markTextLabels[index];
    const int W = m_markWidgets[index]->width();
    const int H = m_markWidgets[index]->height();
    if (w <= W && h <= H) preview->setGeometry(W / 2 - w / 2, H / 2 - h / 2, w, h);
    const float ratio = static_cast<float>(w) / static_cast<float>(h);
    // c is the height after the width has been fitted. A 400x200 picture on a 200x50 card first
    // becomes 200x100; 100 is still above 50, so the second step sets 100x50 at x 50 and replaces
    // the first geometry.
    int c = h;
    if (W < w) {
        c = static_cast<int>(static_cast<float>(W) / ratio);
        preview->setGeometry(0, H / 2 - c / 2, W, c);
    }
    if (H < c) {
        const int fitted = static_cast<int>(ratio * static_cast<float>(H));
        preview->setGeometry(W / 2 - fitted / 2, 0, fitted, H);
    }
}

void SetDialog::HideMarkSlots() {
    for (int i = 0; i < m_markSlotCount; ++i) {
        m_markNameLabels[i]->hide();
        m_markWidgets[i]->hide();
        m_markEditButtons[i]->hide();
    }
}

void SetDialog::SetTickStyle(int index, bool selected) {
    // Callers pass list indexes, which can go past the cards when the list holds more than four
    // schemes.
    if (index >= 0 && index < m_markSlotCount) {
        m_markSelLabels[index]->setStyleSheet(QString::fromLatin1(selected ? kTickOn : kTickOff));
    }
}

void SetDialog::RefreshMarkList() {
    HideMarkSlots();
    // Counted afresh from the entries that have a card. Loading stored placements and closing
    // without saving change ticks without changing this count, and the limit in
    // ToggleMarkSelection relies on it.
    m_selectedMarkCount = 0;
    for (int i = 0; i < static_cast<int>(m_markList.size()) && i < m_markSlotCount; ++i) {
        WaterMarkInfo& mark = m_markList[i];
        m_markNameLabels[i]->show();
        m_markWidgets[i]->show();
        m_markEditButtons[i]->show();
        SetTickStyle(i, mark.isSelected);
        if (mark.isSelected) ++m_selectedMarkCount;
        if (mark.markType) {
            DrawTextCard(i, mark);
        } else {
            DrawImageCard(i, mark);
        }
    }
    // With four schemes each card is taken, so the add buttons are disabled and the add area with
    // its lines disappears.
    const bool room = m_markList.size() < 4;
    ui->addTextButton->setEnabled(room);
    ui->addImageButton->setEnabled(room);
    for (QWidget* widget : {static_cast<QWidget*>(ui->addMarkWidget), static_cast<QWidget*>(ui->addMarkLabel),
                            static_cast<QWidget*>(ui->LineLabel), static_cast<QWidget*>(ui->LineLabel_2)}) {
        widget->setVisible(room);
    }
}

void SetDialog::DrawTextCard(int index, const WaterMarkInfo& mark) {
    QLabel* preview = m_markTextLabels[index];
    QWidget* card = m_markWidgets[index];
    preview->setPixmap(QPixmap());
    preview->setGeometry(0, 0, card->width(), card->height());
    QFont font(MarkFontFamily(mark.fontType));
    // A fixed preview size; the scheme's own fontSize is not used on the card. The font is
    // complete before WrapMarkText measures with it.
    font.setPixelSize(10);
    font.setBold(mark.isBold);
    preview->setFont(font);
    preview->setText(WrapMarkText(FromGb2312(mark.text), QFontMetrics(font), preview->width()));
    const QColor colour = ParseMarkColor(mark.color);
    // transparency is a percentage that works as opacity: 100 gives alpha 255, 40 gives 102 and 0
    // makes the text invisible.
    preview->setStyleSheet(QStringLiteral("color:rgba(%1,%2,%3,%4)")
                               .arg(colour.red())
                               .arg(colour.green())
                               .arg(colour.blue())
                               .arg(mark.transparency * 255 / 100));
    // Pure white text would vanish on the white card, so it gets a grey one.
    const bool white = colour.red() == 255 && colour.green() == 255 && colour.blue() == 255;
    card->setStyleSheet(white ? QStringLiteral("background:#b3b3b3;") : QStringLiteral("background:#ffffff;"));
}

// Clears the card first, so a missing or refused picture leaves it blank and not with the previous
// scheme's content. The mark is not const because the picture's real size is stored in it, for
// placements made later.
void SetDialog::DrawImageCard(int index, WaterMarkInfo& mark) {
    QLabel* preview = m_markTextLabels[index];
    preview->setText(QString());
    preview->setPixmap(QPixmap());
    preview->setStyleSheet(QString());
    preview->setGeometry(0, 0, 0, 0);
    m_markWidgets[index]->setStyleSheet(QStringLiteral("background:#ffffff;"));
    const QString path = FromGb2312(mark.imagePath);
    if (path.isEmpty()) return;
    const markpicture::Picture read = markpicture::Read(path);
    if (read.image.isNull()) {
        LogInfo("lumo - %s picture refused path=%s reason=%s", LOG_FN, path.toUtf8().constData(),
                read.refusal.toUtf8().constData());
        return;
    }
    const QImage& picture = read.image;
    mark.imageWidth = picture.width();
    mark.imageHeight = picture.height();
    FitMarkPreview(picture.width(), picture.height(), index);
    QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    // Source copies the pixels with their alpha. DestinationIn then multiplies that alpha by the
    // fill's: at transparency 50 the fill has 127, so opaque pixels drop to 127 and clear ones
    // stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(shown.rect(), QColor(0, 0, 0, mark.transparency * 255 / 100));
    // Painting has to end before the image is converted to a pixmap.
    painter.end();
    preview->setPixmap(QPixmap::fromImage(shown));
}

WaterMarkInfo SetDialog::GetMarkAt(int index) const {
    return index >= 0 && index < static_cast<int>(m_markList.size()) ? m_markList[index] : WaterMarkInfo();
}

// At most two schemes can be ticked; a click on a third does nothing until one is unticked. The
// board learns of the change only through on_showSelectedMarks, and on_closeSettings sets the
// ticks back from the board.
void SetDialog::ToggleMarkSelection(int index) {
    if (index < 0 || index >= static_cast<int>(m_markList.size())) return;
    WaterMarkInfo& mark = m_markList[index];
    if (mark.isSelected) {
        mark.isSelected = false;
        --m_selectedMarkCount;
        SetTickStyle(index, false);
    } else if (m_selectedMarkCount < 2) {
        mark.isSelected = true;
        ++m_selectedMarkCount;
        SetTickStyle(index, true);
    }
}

void SetDialog::UnselectMark(const std::string& id) {
    for (int i = 0; i < static_cast<int>(m_markList.size()); ++i) {
        if (m_markList[i].id != id) continue;
        // The count drops only if the scheme was ticked, so repeated calls for one id do not push
        // it too low.
        if (m_markList[i].isSelected) {
            m_markList[i].isSelected = false;
            --m_selectedMarkCount;
            SetTickStyle(i, false);
        }
        return;
    }
}

void SetDialog::on_addTextMark() {
    ShowMaskWidget();
    if (m_host) m_host->ShowTextMarkAddDialog();
}

void SetDialog::on_addImageMark() {
    ShowMaskWidget();
    if (m_host) m_host->ShowImageMarkAddDialog();
}

void SetDialog::EditMark(int index) {
    if (index < 0 || index >= static_cast<int>(m_markList.size())) return;
    // A copy, so the dialog's data stays valid even if m_markList is replaced meanwhile.
    const WaterMarkInfo mark = m_markList[index];
    ShowMaskWidget();
    if (!m_host) return;
    if (mark.markType) {
        m_host->ShowTextMarkSetDialog(index, mark);
    } else {
        m_host->ShowImageMarkSetDialog(index, mark);
    }
}

// Builds the full set of placements in list order. A scheme already on the board keeps its
// position and size; a new one starts at the top left with its stored size and is to be fitted.
void SetDialog::on_showSelectedMarks() {
    IMarkBoard* area = m_markBoard.get();
    std::vector<UsrSettingInfo> placements;
    for (WaterMarkInfo& mark : m_markList) {
        if (!mark.isSelected) {
            mark.imageChanged = false;
            continue;
        }
        UsrSettingInfo placement;
        bool found = false;
        if (area) area->FindSelectedMark(mark.id, &placement, &found);
        if (found) {
            placement.needFit = false;
            // A changed picture brings its own size and is fitted again.
            if (mark.imageChanged) {
                placement.markWidth = mark.imageWidth;
                placement.markHeight = mark.imageHeight;
                placement.needFit = true;
            }
        } else {
            placement = UsrSettingInfo();
            placement.id = mark.id;
            placement.markPos = "topLeft";
            placement.markWidth = mark.imageWidth;
            placement.markHeight = mark.imageHeight;
            placement.needFit = true;
        }
        mark.imageChanged = false;
        placements.push_back(placement);
    }
    // Tested only after the loop, so the imageChanged flags are cleared even without a board.
    if (!area) return;
    area->SetSelectedMarks(placements);
    area->ShowSelectedMarks();
}

// The pointer leads into m_markList and is valid only until that list is changed; the getters
// below therefore return copies. For an unknown id they give false, 0 or an empty string, so
// GetMarkType cannot tell a missing scheme from an image scheme.
const WaterMarkInfo* SetDialog::FindMark(const std::string& id) const {
    for (const WaterMarkInfo& mark : m_markList) {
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
