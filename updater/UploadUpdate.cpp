/*
 * Drives the updater's window: it shows the notes of a waiting update, runs the update on request
 * and then shows a success or failure view. A click on update first deals with a running recorder,
 * then shows the progress view and a second later starts DoUpdate on the window's worker. The
 * worker reports through a sink, whose calls reach the widgets by way of OnGuiThread. m_quitting
 * decides whether the end of the run also ends the program; m_closed, kept under m_postMutex,
 * stops posts to a window that is being destroyed.
 */
#include "updater/UploadUpdate.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "app/core/FolderHelpers.h"
#include "app/core/ProcessHelpers.h"
#include "app/widgets/LmTipDialog.h"
#include "platform/text/GbkCodec.h"
#include "updater/LinuxNames.h"
#include "updater/RunningPrograms.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateLog.h"
#include "updater/UpdateRun.h"
#include "updater/UploadPanel.h"
#include "updater/ui/GlobalManager.h"

namespace {

constexpr int kNotesWidth = 320;
const char kRecorderRunningText[] = "检测到星帆录制程序正在运行，是否强制关闭？";

std::string Ansi(const std::wstring& text) {
    return plat::WideToGbk(text);
}

QString ToQ(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// Looks for a control of both the name and the type T; a miss is added to the comma-separated
// list, so one log line can name several.
template <typename T>
bool Has(const ui::WindowImplBase& window, const char* name, std::string* missing) {
    if (window.FindControl<T>(QString::fromLatin1(name))) return true;
    if (!missing->empty()) *missing += ", ";
    *missing += name;
    return false;
}

}  // namespace

// The tip dialog's icons, compiled into the updater's static library.
static void InitUpdaterResources() {
    // Resources in a static library are not registered by themselves. The static makes this happen
    // once however often the tip is shown, and the function stands outside the namespace because
    // Q_INIT_RESOURCE does not work inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(updater_images);
        return true;
    }();
    (void)registered;
}

UploadUpdate::UploadUpdate(const std::wstring& subCommand, std::function<void()> exitCallback)
    : m_subCommand(subCommand), m_exitCallback(std::move(exitCallback)) {}

UploadUpdate::~UploadUpdate() {
    {
        // The lock is released before the join: the worker may be waiting for it in OnGuiThread,
        // and joining while holding it would block both threads for good. Posts that come after
        // this are dropped.
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_closed = true;
    }
    m_worker.Stop();
    m_worker.Join();
}

QString UploadUpdate::GetWindowClassName() const {
    return QStringLiteral("星帆录制更新工具");
}

bool UploadUpdate::HasAllControls(const ui::WindowImplBase& w, std::string* missing) {
    missing->clear();
    bool ok = true;
    // &= does not short-circuit, so the search goes on after a miss and the list names every
    // missing control.
    for (const char* name :
         {"firstAndSecondBox", "first_box", "second_box", "thirdAndFourBox", "third_box", "four_box", "none_box"})
        ok &= Has<ui::Box>(w, name, missing);
    ok &= Has<ui::Progress>(w, "update_progress", missing);
    for (const char* name :
         {"progress_value", "label1", "label2", "label3", "label4", "label5", "fail_text", "header_text"})
        ok &= Has<ui::Label>(w, name, missing);
    for (const char* name : {"btn_cancel", "btn_close", "btn_restart", "btn_refuse", "btn_update", "btn_none_close"})
        ok &= Has<ui::Button>(w, name, missing);
    return ok;
}

void UploadUpdate::InitWindow() {
    m_recorderPath = GetAppDirectory() + kRecorderExe;

    if (QScreen* screen = QGuiApplication::primaryScreen()) m_dpi = qRound(screen->logicalDotsPerInch());
    ui::GlobalManager::SetDpi(m_dpi);

    m_firstAndSecondBox = FindControl<ui::Box>("firstAndSecondBox");
    m_firstBox = FindControl<ui::Box>("first_box");
    m_secondBox = FindControl<ui::Box>("second_box");
    m_updateProgress = FindControl<ui::Progress>("update_progress");
    m_progressValue = FindControl<ui::Label>("progress_value");
    m_btnCancel = FindControl<ui::Button>("btn_cancel");
    m_thirdAndFourBox = FindControl<ui::Box>("thirdAndFourBox");
    m_btnClose = FindControl<ui::Button>("btn_close");
    m_thirdBox = FindControl<ui::Box>("third_box");
    m_btnRestart = FindControl<ui::Button>("btn_restart");
    m_fourBox = FindControl<ui::Box>("four_box");
    m_btnRefuse = FindControl<ui::Button>("btn_refuse");
    m_btnUpdate = FindControl<ui::Button>("btn_update");
    for (int i = 0; i < 5; ++i) m_labels[i] = FindControl<ui::Label>(QString("label%1").arg(i + 1));
    m_failText = FindControl<ui::Label>("fail_text");
    m_headerText = FindControl<ui::Label>("header_text");
    m_noneBox = FindControl<ui::Box>("none_box");
    m_btnNoneClose = FindControl<ui::Button>("btn_none_close");
    std::string missing;
    // Leaves before any handler is attached or view shown, because those use the control pointers
    // without a null check.
    if (!HasAllControls(*this, &missing)) {
        UpdateLog("update - %s() skin lacks %s", LOG_FN, missing.c_str());
        return;
    }

    m_btnRestart->AttachClick([this] { return OnRestartClick(); });
    m_btnClose->AttachClick([this] { return OnCloseClick(); });
    m_btnCancel->AttachClick([this] { return OnCloseClick(); });
    m_btnNoneClose->AttachClick([this] { return OnCloseClick(); });
    m_btnUpdate->AttachClick([this] { return OnUpdateClick(); });
    m_btnRefuse->AttachClick([this] { return OnRefuseClick(); });

    // The window's own icon, when the installation has one.
    const QIcon icon(ToQ(GetAppDirectory() + L"kvrt.ico"));
    if (!icon.isNull()) setWindowIcon(icon);

    ShowUpdateContent();
}

void UploadUpdate::ShowUpdateContent() {
    UpdateLog("update - UploadUpdate::ShowUpdateContent() Start ShowUpdateContent");
    const UpdateInfo& info = GetUpdateInfo();
    if (!info.usable) {
        UpdateLog("update - %s() no usable update information, no update", LOG_FN);
        ShowNoUpdateView();
        return;
    }
    ShowNotes(info);
}

void UploadUpdate::ShowNoUpdateView() {
    m_firstAndSecondBox->hide();
    m_thirdAndFourBox->hide();
    m_noneBox->show();
    m_headerText->SetText(QStringLiteral("当前为最新版本"));
}

void UploadUpdate::ShowNotes(const UpdateInfo& info) {
    // A forced update offers no refusal; the padding shifts the update button now that it stands
    // alone.
    if (info.forceUpdate == L"1") {
        m_btnRefuse->hide();
        m_btnUpdate->SetPadding(QMargins(105, 0, 0, 0));
    }
    // One label per piece: "a&b" fills label1 and label2 and leaves the others as the skin has
    // them. Pieces after the fifth are not shown. The tooltip keeps the full piece, since the
    // label may hold a shortened one.
    const QStringList pieces = ToQ(info.content).split('&');
    const int shown = qMin(pieces.size(), 5);
    for (int i = 0; i < shown; ++i) {
        m_labels[i]->SetText(FitLabelText(pieces[i]));
        m_labels[i]->SetToolTip(pieces[i]);
    }
}

double UploadUpdate::MeasureTextWidth(const QString& text) {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return QFontMetricsF(font).boundingRect(text).width();
}

// Shortens by character count, not by width. A text of 60 characters that is too wide is cut to 60
// / 2 + 6 = 36 plus the dots, 39 in all; if that is still too wide, the second cut counts from
// those 39 and keeps 19 + 6 = 25 plus the dots.
QString UploadUpdate::FitLabelText(const QString& text) {
    if (static_cast<int>(MeasureTextWidth(text)) <= kNotesWidth) return text;
    const QString half = text.left(text.size() / 2 + 6) + QStringLiteral("...");
    if (static_cast<int>(MeasureTextWidth(half)) <= kNotesWidth) return half;
    return text.left(half.size() / 2 + 6) + QStringLiteral("...");
}

// True only when the recorder ran and the user agreed to end it. False covers both a recorder that
// does not run and a declined question, so the caller has to look again to tell them apart.
// Processes of kUpdater2Exe are ended in either case, without asking.
bool UploadUpdate::CheckRecorderRunning() {
    const std::string recorder = plat::WideToUtf8(m_recorderPath);
    const std::string updater2 = plat::WideToUtf8(GetAppDirectory() + kUpdater2Exe);
    const bool recorderRuns = !OwnProcessesOf(recorder).empty();
    EndOwnProcessesOf(updater2);
    if (!recorderRuns) return false;
    UpdateLog("update - %s() the recorder runs, asking", LOG_FN);
    InitUpdaterResources();
    LmTipDialog tip(this);
    tip.setObjectName(QStringLiteral("recorderRunningTip"));
    tip.setWindowTitle(QStringLiteral("提示"));
    tip.SetIconType(0);
    tip.SetTipText(QString::fromUtf8(kRecorderRunningText));
    // The question is wider than the tip's usual line.
    tip.SetTipSize(440, 114);
    tip.form()->tipTextLabe->setFixedWidth(370);
    tip.SetEnsureGeometry(290, 62, 60, 32);
    tip.SetCancelGeometry(360, 62, 60, 32);
    // Only the tip's ensure signal sets this, so closing the tip in another way counts as a no.
    bool ended = false;
    connect(&tip, &LmTipDialog::LmTipEnsure, this, [&ended] { ended = true; });
    tip.ShowCenteredIn(frameGeometry());
    if (!ended) return false;
    EndOwnProcessesOf(recorder);
    return true;
}

bool UploadUpdate::OnUpdateClick() {
    // A recording program left running keeps its files open: the run starts
    // only when it does not run or was ended on the user's word; Cancel stays
    // on the notes.
    const bool ended = CheckRecorderRunning();
    // The second look separates "was not running" from "declined", and also catches a recorder
    // started in between.
    if (!ended && !OwnProcessesOf(plat::WideToUtf8(m_recorderPath)).empty()) {
        UpdateLog("update - %s() recorder kept running, no update run", LOG_FN);
        return true;
    }
    ShowProgressView();
    // The run starts a second after the view changed, without holding up the
    // window meanwhile, on the window's own worker.
    QTimer::singleShot(1000, this, [this] {
        // The window may have been closed during the second of waiting; a run started now would
        // begin after the exit was already asked for.
        if (m_quitting) return;
        // The end is handed to the window's thread because OnWorkerFinished joins the worker,
        // which the worker cannot do to itself. Start takes only the first call, so a second timer
        // from a repeated click starts nothing.
        m_worker.Start([this] { DoUpdate(); }, [this] { OnGuiThread([this] { OnWorkerFinished(); }); });
    });
    return true;
}

void UploadUpdate::EndUpdater() {
    // Set before the stop, so that OnWorkerFinished, running later on this same thread, finds it
    // and calls the exit callback in place of this method.
    m_quitting = true;
    UpdateLog("update - %s() run=%d", LOG_FN, m_worker.Running() ? 1 : 0);
    if (m_worker.Running()) {
        // The process ends once the run stopped; the window goes at once.
        m_worker.Stop();
        hide();
        return;
    }
    // No run is active: either none was started, and the join returns at once, or its thread is
    // just finishing.
    m_worker.Join();
    m_exitCallback();
}

// Comes through the event queue once the run is over, so the join is short. Without m_quitting the
// window stays open on the result view.
void UploadUpdate::OnWorkerFinished() {
    m_worker.Join();
    UpdateLog("update - %s() update run ended", LOG_FN);
    if (m_quitting) m_exitCallback();
}

bool UploadUpdate::OnRefuseClick() {
    // The refused information goes; the recording program fetches it anew at
    // its next update check. Nothing of the program folder is touched.
    const std::string downloaded = plat::WideToUtf8(GetUpdateDir() + kUpdateInfoFile);
    // The results are ignored: a file that is already gone is as good as removed.
    std::remove(downloaded.c_str());
    std::remove((downloaded + ".sig").c_str());
    OpenLumoraExe(m_recorderPath, L"refuse");
    EndUpdater();
    return true;
}

bool UploadUpdate::OnRestartClick() {
    OpenLumoraExe(m_recorderPath, L"restart");
    EndUpdater();
    return true;
}

bool UploadUpdate::OnCloseClick() {
    EndUpdater();
    return true;
}

bool UploadUpdate::OnSysCommand(int command) {
    if (command != ui::kScClose) return false;
    EndUpdater();
    return true;
}

void UploadUpdate::OpenLumoraExe(const std::wstring& exePath, const std::wstring& word) {
    // Word and subcommand are joined by '#': "restart" with a subcommand "abc" gives
    // "restart#abc".
    const std::wstring cmd = word + L"#" + m_subCommand;
    UpdateLog("update - UploadUpdate::OpenLumoraExe() cmd=%s exePath=%s", Ansi(cmd).c_str(), Ansi(exePath).c_str());
    MediumProcessInfo info;
    // Anything but 0 means the medium-integrity start failed; the same command then goes through
    // RunElevated.
    if (CreateMediumIntegrityProcess(exePath, cmd, std::wstring(), &info) != 0) {
        UpdateLog("update - UploadUpdate::OpenLumoraExe() CreateProcessMediumIL fail ,use CreateProcess");
        RunElevated(exePath, cmd);
    }
}

// Runs fn at once on the window's own thread, else queues it. A queued fn runs after the caller
// has gone on, so it must capture its values by copy, as SetProgress does with percent.
void UploadUpdate::OnGuiThread(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    // Held across the post, so that the destructor cannot set m_closed between the test and the
    // call. Calls already queued are dropped by Qt when the window is destroyed.
    std::lock_guard<std::mutex> lock(m_postMutex);
    if (!m_closed) QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void UploadUpdate::SetProgress(int percent) {
    OnGuiThread([this, percent] {
        m_updateProgress->SetValue(percent);
        m_progressValue->SetText(QString::number(percent) + "%");
    });
    UpdateLog("update - UploadUpdate::SetProgress() iProgress =%d", percent);
}

void UploadUpdate::ShowProgressView() {
    OnGuiThread([this] {
        m_firstAndSecondBox->show();
        m_firstBox->hide();
        m_secondBox->show();
        m_thirdAndFourBox->hide();
    });
}

void UploadUpdate::ShowMessage(const QString& text) {
    OnGuiThread([this, text] {
        // open() returns at once, so the box must live on the heap; it deletes itself when closed,
        // or goes with its parent window. Plain text keeps markup in a fetched address from being
        // rendered.
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("提示"), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->open();
    });
}

bool UploadUpdate::IsDownloadAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return false;
    for (const QChar c : text) {
        // Looks at the raw text, not at what QUrl made of it, because the raw text is what gets
        // opened.
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    }
    return text.startsWith(QLatin1String("https://"));
}

// Reached from the failure view on the worker's thread, so the blocking download does not hold up
// the window.
void UploadUpdate::OpenManualInstall() {
    const std::string local = plat::WideToGbk(GetUpdateDir() + L"lumx_config.ini");
    bool fetched = false;
    if (m_worker.StopRequested()) return;
    UploadPanel::GetObjectToFile(local, "lumora/lumx_config.ini", L"lumx_config.ini", kMaxPackageBytes, &fetched,
                                 m_worker.StopSwitch());
    // Asked again because a stopped download also comes back as not fetched, and a window on its
    // way out should not show the message.
    if (m_worker.StopRequested()) return;
    if (!fetched) {
        ShowMessage(QStringLiteral("自动更新失败，请下载最新安装包手动更新"));
        return;
    }
    const QString address = ToQ(GetLumoraExePath());
    if (IsDownloadAddress(address)) {
        UpdateLog("update - %s() open %s", LOG_FN, plat::WideToGbk(GetLumoraExePath()).c_str());
        // The address is passed as one argument of its own, with no shell to interpret it.
        QProcess::startDetached(QStringLiteral("xdg-open"), {address});
        return;
    }
    // Not an address to open: shown as text only.
    UpdateLog("update - %s() LumoraExePath is no https address, shown only", LOG_FN);
    ShowMessage(QStringLiteral("自动更新失败，请下载最新安装包手动更新\n") + address);
}

void UploadUpdate::DoUpdate() {
    // Sink and run live on this stack frame, which is enough because run.DoUpdate returns only
    // when the update is over.
    struct Sink : UpdateRunSink {
        UploadUpdate* window;
        explicit Sink(UploadUpdate* w) : window(w) {}
        void SetProgress(int percent) override { window->SetProgress(percent); }
        void ShowSuccessView() override { window->ShowSuccessView(); }
        void ShowFailureView() override { window->ShowFailureView(); }
    } sink(this);
    UpdateRun run(GetAppDirectory(), m_subCommand, GetUpdateInfo(), GetCurrentInfo(), &sink, m_worker.StopSwitch());
    run.DoUpdate();
}

void UploadUpdate::ShowSuccessView() {
    OnGuiThread([this] {
        m_firstAndSecondBox->hide();
        m_thirdAndFourBox->show();
        m_thirdBox->show();
        m_fourBox->hide();
        UpdateLog("update - %s() shown", LOG_FN);
    });
}

void UploadUpdate::ShowFailureView() {
    OnGuiThread([this] {
        m_firstAndSecondBox->hide();
        m_thirdAndFourBox->show();
        m_thirdBox->hide();
        m_fourBox->show();
        m_failText->SetText(QStringLiteral("下载升级包失败,请手动安装更新"));
        UpdateLog("update - %s() shown", LOG_FN);
    });
    // Called outside the posted function, so it stays on the calling thread; the failure view is
    // already queued and can appear while this download is still going on.
    OpenManualInstall();
}
