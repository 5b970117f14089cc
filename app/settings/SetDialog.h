#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/portal/PlatformRecords.h"
#include "app/settings/MarkBoard.h"
#include "app/settings/MarkSchemes.h"
#include "app/widgets/FramelessDialog.h"

class HotkeyFailedDialog;
class ISettingsHost;
class LmTipDialog;
class QButtonGroup;
class QFontMetrics;
class QLabel;
class QPushButton;
class Ui_SetDialog;

// The settings window: six pages (watermark schemes, output folder and
// quality, cursor highlight, hot keys, floating bar, streaming address) in a
// frameless, window-modal dialog. It holds the process's only list of
// watermark schemes and is the only part of the program that changes them on
// the platform. One instance, reached through GetSetDialog.
//
// Threads: everything runs on the GUI thread except the platform replies,
// which run on the HTTP worker thread (id 4) and hand what they bring to the
// GUI thread, where the scheme list and the ticks are changed and the loaded
// flags set (release; other threads read them with acquire). Scheme edits never hold the GUI
// thread: the picture upload and the request run on the HTTP worker, and the
// end of each edit comes back to the GUI thread as a queued call, where the
// list is changed.
//
// host (the main window) and board (the recording frame) may be null; what
// would go to them is then skipped.
class SetDialog : public FramelessDialog, public IMarkSchemes {
    Q_OBJECT
public:
    explicit SetDialog(QWidget* parent, ISettingsHost* host = nullptr, IMarkBoard* board = nullptr);
    ~SetDialog() override;

    // The recording frame whose placements the dialog keeps; a frame
    // destroyed later reads as none.
    void SetMarkBoard(IMarkBoard* board);
    IMarkBoard* GetMarkBoard() const { return m_markBoard.get(); }

    // ---- window ----

    // Fills the pages for an opening: the folder (elided to 325 px at 14 px,
    // the full path as tool tip), quality 0 "原画", 1 "高清", 2 "标清" ("原画"
    // greyed without a hardware encoder), the highlight controls and the
    // working copies of the saved values.
    void InitSettingValues(const QString& videoPath, int qualityIndex, bool hwEncoderAvailable);
    void SetCurrentTab(int index);
    int GetCurrentTab() const;
    void CloseSettings();
    // The grey mask over the panel while a watermark dialog is open is the
    // base's (ShowMaskWidget); the watermark dialogs take it off through this.
    void HideMask() override;

    int GetInitQualityIndex() const { return m_recordQuality; }
    QString GetInitVideoPath() const { return m_videoPath; }
    QString GetChosenVideoPath() const { return m_chosenVideoPath; }

    // True once the scheme list and the user settings replies both arrived,
    // whether they succeeded or failed.
    bool IsServerDataLoaded() const;

    // Saved values the rest of the program reads. The highlight getters may
    // be called from any thread (the recording engine reads them); the hot
    // keys on the GUI thread only.
    bool GetUseHighlight() const { return m_useHighlight.load(std::memory_order_relaxed); }
    int GetLightColor() const { return m_lightColor.load(std::memory_order_relaxed); }
    int GetLightTrans() const { return m_lightTrans.load(std::memory_order_relaxed); }
    // The colour of GetLightColor, alpha 255; an index outside the list
    // gives the first colour.
    QColor GetLightQColor() const;
    QString GetHotkeyStart() const { return m_hotkeyStart; }
    QString GetHotkeyWhiteBoard() const { return m_hotkeyWhiteBoard; }
    QString GetHotkeyCamera() const { return m_hotkeyCamera; }

    // ---- user settings from the platform ----

    // Asks the platform for the user's settings record (construction).
    void GetUsrSettings();
    // The reply (any thread; applied on the GUI thread). On "10000": the
    // placements go to the record area (shown at their stored size), the
    // matching schemes are ticked with the stored sizes, then sound source,
    // drag tip, hot keys and highlight. Otherwise microphone and no drag tip.
    // Sets the loaded flag whatever the code.
    void onGetUsrSettings(const std::string& code, const std::string& message, int soundModel, int needTip,
                          int useHighlight, int lightColor, int lightTrans, const std::string& hotkeyStart,
                          const std::string& hotkeyWhiteBoard, const std::string& hotkeyCamera,
                          const std::vector<UsrSettingInfo>& settings);
    void SetHighlightSettings(bool useHighlight, int lightColor, int lightTrans);
    // A bare one-character key without "+" becomes "F1"; anything else is
    // kept as it is.
    void SetHotkeyStart(const QString& key) { m_hotkeyStart = StoredHotkey(key); }
    void SetHotkeyWhiteBoard(const QString& key) { m_hotkeyWhiteBoard = StoredHotkey(key); }
    void SetHotkeyCamera(const QString& key) { m_hotkeyCamera = StoredHotkey(key); }
    static QString StoredHotkey(const QString& key);

    // ---- hot-key editor ----

    // The modifier boxes and the key list from a hot-key text (case of the
    // modifiers ignored; letters offered only after a "+").
    void LoadHotkeyEditor(QString text);
    // The saved start/stop hot key in its row, right-aligned.
    void ShowStartHotkey();
    QString GetEditHotkeyStart() const { return m_editHotkeyStart; }
    QString GetEditHotkeyWhiteBoard() const { return m_editHotkeyWhiteBoard; }
    QString GetEditHotkeyCamera() const { return m_editHotkeyCamera; }
    HotkeyFailedDialog* GetHotkeyFailedDialog() const { return m_hotkeyFailedDialog; }

    // ---- cursor highlight and video folder ----

    void InitColorGroup();
    // The tick over the working colour and the preview of colour and opacity.
    void ShowColorSelection();
    // The colour and opacity controls shown, or masked, by the working switch.
    void ShowHighlightEnabled();
    bool GetEditUseHighlight() const { return m_editUseHighlight; }
    int GetEditLightColor() const { return m_editLightColor; }
    int GetEditLightTrans() const { return m_editLightTrans; }
    // "#" + two lower-case hex digits of trunc(trans x 2.55) + the colour's
    // six digits ("#feffff00" for yellow at 100).
    static QString PreviewColorText(int colorIndex, int trans);
    // Creates a file of a name that does not exist yet in folder, then
    // removes it; true when that worked. An existing file is never touched.
    static bool IsFolderWritable(const QString& folder);

    // ---- scheme list and cards ----

    // Asks the platform for the user's schemes (construction).
    void GetWaterMarks();
    // The scheme-list reply (any thread; applied on the GUI thread): on
    // "10000" downloads each picture into the image folder and replaces the
    // list; the ticks of user settings that came first are made then. Sets
    // the loaded flag whatever the code.
    void onGetWaterMarks(const std::string& code, const std::string& message, const std::vector<WaterMarkInfo>& list);
    // Redraws the four cards from the list and recounts the ticks.
    void RefreshMarkList() override;
    int GetMarkCount() const { return static_cast<int>(m_markList.size()); }
    // A copy of the scheme at index; an empty record outside the list.
    WaterMarkInfo GetMarkAt(int index) const;
    int GetSelectedMarkCount() const { return m_selectedMarkCount; }
    // Card at slot index 0 to 3: ticks or unticks it (at most two ticks);
    // opens the scheme's edit dialog. Outside the list nothing happens.
    void ToggleMarkSelection(int index);
    void EditMark(int index);
    void EditMarkAt(unsigned index) { EditMark(static_cast<int>(index)); }
    void UnselectMark(const std::string& id);

    // Scheme look-ups by id; an unknown id gives false, 0 or an empty text.
    bool GetMarkType(const std::string& id) const;
    int GetMarkTransparency(const std::string& id) const;
    std::string GetMarkText(const std::string& id) const;
    std::string GetMarkColor(const std::string& id) const;
    int GetMarkFontType(const std::string& id) const;
    int GetMarkFontSize(const std::string& id) const;
    bool GetMarkIsBold(const std::string& id) const;
    std::string GetMarkImagePath(const std::string& id) const;

    // The image folder (GetMarkImageDir).
    static void GetWaterMarkDir(QString& dir) { GetMarkImageDir(dir); }

    // Six hex digits (one leading character and six for 7) to a colour;
    // other lengths give black. Alpha 255.
    static QColor ParseMarkColor(const std::string& text);
    // The text after the last "/" (all of it without one).
    static std::string GetFileName(const std::string& path);
    static std::string GetUrlFileName(const std::string& url) { return GetFileName(url); }
    // The object key of a picture file: the watermark path, the Base64 text
    // of the file's base name (local code page bytes), "." and its extension.
    static std::string MakeMarkObjectKey(const std::string& localPath, const std::string& waterMarkPath);
    // The local file (local code page) of the picture at imageUrl inside
    // folder: the Base64-decoded base, "." and the extension. The base is
    // what follows waterMarkPath when imageUrl starts with it, else the last
    // element's part before its last ".". False for a name that is empty,
    // does not decode, holds "/", ".." or NUL, or leaves the folder.
    static bool MakeMarkLocalPath(const std::string& imageUrl, const std::string& waterMarkPath,
                                  const QString& folder, std::string* localPath);
    // text broken into lines no wider than width.
    static QString WrapMarkText(const QString& text, const QFontMetrics& metrics, int width);
    // Places the preview of a w x h picture in the card at index.
    void FitMarkPreview(int w, int h, int index);

    // ---- scheme edits ----

    // Each edit returns at once: the picture (image schemes) is uploaded and
    // the scheme sent on the HTTP worker thread. Its end is reported once, on
    // the GUI thread through the event loop and never inside the call: the
    // list is changed when the platform took the edit, then finished runs
    // with whether it did. A refusal, a failed upload or no answer within the
    // wait limit leaves the list as it was and is told in the edit notice.
    using IMarkSchemes::MarkEditFinished;
    void addTextMark(int transparency, const std::string& text, const std::string& color, int fontType, int fontSize,
                     bool isBold, MarkEditFinished finished = {}) override;
    void addImageMark(int transparency, const std::string& path, MarkEditFinished finished = {}) override;
    void updateTextMark(int index, int transparency, const std::string& text, const std::string& color, int fontType,
                        int fontSize, bool isBold, MarkEditFinished finished = {}) override;
    void updateImageMark(int index, int transparency, const std::string& path,
                         MarkEditFinished finished = {}) override;
    // False, with nothing sent, for an index outside the list; finished then
    // runs with false (as do the updates' for such an index), and no notice.
    bool deleteWaterMark(int index, MarkEditFinished finished = {}) override;
    // Edits sent and not yet ended.
    int GetPendingMarkEdits() const { return m_pendingMarkEdits; }
    // The notice of a failed edit; null before the first failure.
    LmTipDialog* GetMarkEditTip() const { return m_markEditTip; }
    // The default text scheme "版权所有@" + the user's name, sent without
    // waiting; its reply appends it and sets the created flag.
    void AddDefaultTextMark();
    bool IsDefaultMarkCreated() const { return m_defaultMarkCreated.load(std::memory_order_acquire); }
    void SetMarkImageSize(int index, int width, int height) override;
    // A changed picture's size on a record area of that size: at most 60% of
    // its width and then of its height (never below 100), keeping the ratio.
    static QSize LimitMarkSize(int width, int height, const QSize& area);
    // Bytes of the file (local code page path); 0 when it can't be opened.
    static int64_t GetFileSize(const std::string& path);

    // Longest wait of an edit for its end (upload and reply); past it the
    // edit counts as unanswered and a later reply changes nothing.
    void SetEditWaitLimitMs(int ms) { m_editWaitLimitMs = ms; }

    // ---- streaming address test ----

    // The page's four displays: loader and "流媒体检测中...", the ok icon and
    // "流媒体畅通", the error icon and "流媒体地址无法连接", nothing.
    void ShowRtmpTesting();
    void ShowRtmpTestOk();
    void ShowRtmpTestFailed();
    void HideRtmpTestResult();

signals:
    void selectedMarksChanged();
    void selectedMarkEdit();

public slots:
    void on_closeSettings();
    void on_saveSettings();
    // Hot-key editor.
    void on_StEdRadioButtonClick(bool isChecked);
    void on_WhiteBoardRadioButtonClick(bool isChecked);
    void on_CameraRadioButtonClick(bool isChecked);
    void on_CtrlBtnClicked(bool checked = false);
    void on_ShiftBtnClicked(bool checked = false);
    void on_AltBtnClicked(bool checked = false);
    void on_hotkeyTextEdited();
    void on_hotkeyBtnEdited();
    // Cursor highlight and video folder.
    void on_hasHighlightChanged(bool isHighlight);
    void on_ColorRadioClicked(int id);
    void on_transChanged(int value);
    void on_changeVideoDir();
    void on_addTextMark();
    void on_addImageMark();
    void on_showSelectedMarks();
    // "检测" follows the address text: enabled only while it is not empty.
    void on_rtmpUrlChanged(QString url);
    // Shows the testing display and asks the recording manager to test the
    // address 1000 ms later; a press while a test runs only logs.
    void on_rtmpCheck();
    // The manager's test result, shown while the dialog is visible.
    void on_RtmpTestRet(bool bSucceed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // What a reply that touches the dialog runs under: the destructor clears
    // dialog while holding lock.
    struct Life {
        std::mutex lock;
        SetDialog* dialog = nullptr;
    };

    void InitConnections();
    void InitMarkSlots();
    // The two replies, on the GUI thread, in whichever order they come.
    void ApplyWaterMarks(bool ok, std::vector<WaterMarkInfo> marks);
    // Ticks the schemes of the stored placements with their sizes.
    void TickStoredPlacements();
    void ApplyUsrSettings(const std::string& code, const std::string& message, int soundModel, int needTip,
                          int useHighlight, int lightColor, int lightTrans, const std::string& hotkeyStart,
                          const std::string& hotkeyWhiteBoard, const std::string& hotkeyCamera,
                          const std::vector<UsrSettingInfo>& settings);
    // A modifier box unchecked as the last one is checked again.
    void KeepModifier(QWidget* box, bool checked);
    // The text of the boxes and the key list, in the checked row.
    void RebuildHotkey();
    // A row's hot-key text, right-aligned 10 px inside selectWidget.
    void ShowHotkeyInRow(QLabel* label, const QString& text);
    void InitRtmpTest();
    // The result display: the picture at icon on rtmpLoadLabel, text on rtmpMsglabel.
    void ShowRtmpResult(const char* icon, const char* text);
    void HideMarkSlots();
    void DrawTextCard(int index, const WaterMarkInfo& mark);
    void DrawImageCard(int index, WaterMarkInfo& mark);
    void SetTickStyle(int index, bool selected);
    struct MarkEdit;
    enum class MarkEditEnd { kDone, kRefused, kNoReply, kUploadFailed, kNotSent };
    // Sends the edit (after its picture's upload) on the HTTP worker thread
    // and bounds the wait for its end.
    void SendMarkEdit(const std::shared_ptr<MarkEdit>& edit);
    // The same for an add: the scheme is appended with the returned id.
    void SendMarkAdd(const std::shared_ptr<MarkEdit>& edit);
    // The edit's end, on the GUI thread; only the first end of an edit counts.
    void FinishMarkEdit(const std::shared_ptr<MarkEdit>& edit, MarkEditEnd end, const std::string& markId);
    // Ends edit on the GUI thread's next turn.
    void EndMarkEditLater(const std::shared_ptr<MarkEdit>& edit, MarkEditEnd end);
    void ShowMarkEditFailure(bool deleting, MarkEditEnd end);
    // Uploads the picture at path to objectKey, on the calling thread, the
    // way the platform of that name takes pictures; false ends the edit.
    static bool UploadMarkPicture(const std::string& path, const std::string& objectKey,
                                  const std::string& platformName, const std::string& waterMarkPath);
    // Downloads the picture of an image scheme into the image folder and
    // readies it for showing (too many pixels refuse it, a picture larger than
    // can be shown is scaled down in place); the local path, or empty when
    // that failed.
    std::string FetchMarkPicture(const std::string& imageUrl);
    const WaterMarkInfo* FindMark(const std::string& id) const;

    std::unique_ptr<Ui_SetDialog> ui;
    ISettingsHost* m_host = nullptr;
    MarkBoardRef m_markBoard;
    QMetaObject::Connection m_markEditLink;
    std::shared_ptr<Life> m_life;
    std::vector<WaterMarkInfo> m_markList;
    int m_selectedMarkCount = 0;
    std::vector<QLabel*> m_markNameLabels;
    std::vector<QWidget*> m_markWidgets;
    std::vector<QPushButton*> m_markEditButtons;
    std::vector<QLabel*> m_markTextLabels;
    std::vector<QLabel*> m_markSelLabels;
    std::vector<QPushButton*> m_markSelButtons;
    int m_markSlotCount = 4;
    std::atomic<bool> m_marksLoaded{false};
    std::atomic<bool> m_usrSettingsLoaded{false};
    // The placements of the user settings; ticked when the scheme list comes
    // after them (pending until then). GUI thread.
    std::vector<UsrSettingInfo> m_storedPlacements;
    bool m_bPlacementsPending = false;
    std::atomic<bool> m_defaultMarkCreated{false};
    int m_recordQuality = 1;
    QString m_videoPath;
    QString m_chosenVideoPath;
    std::atomic<bool> m_useHighlight{false};
    bool m_editUseHighlight = false;
    std::atomic<int> m_lightColor{3};
    int m_editLightColor = 3;
    std::atomic<int> m_lightTrans{50};
    int m_editLightTrans = 50;
    QButtonGroup* m_colorGroup = nullptr;
    HotkeyFailedDialog* m_hotkeyFailedDialog = nullptr;

    QString m_hotkeyStart;
    QString m_editHotkeyStart;
    QString m_hotkeyWhiteBoard;
    QString m_editHotkeyWhiteBoard;
    QString m_hotkeyCamera;
    QString m_editHotkeyCamera;
    bool m_hideMiniWidget = false;
    int m_editWaitLimitMs = 30000;
    int m_pendingMarkEdits = 0;
    LmTipDialog* m_markEditTip = nullptr;
};

// Highlight colours by index, six hex digits each: red, blue, green, yellow.
extern const QStringList g_highlightColorList;

// The most recently constructed dialog; null before the first one and after
// it was destroyed.
SetDialog* GetSetDialog();
