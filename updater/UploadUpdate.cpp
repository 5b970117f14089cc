#include "updater/UploadUpdate.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <thread>

#include "app/core/FolderHelpers.h"
#include "app/core/ProcessHelpers.h"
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

std::string Ansi(const std::wstring& text) {
    return plat::WideToGbk(text);
}

QString ToQ(const std::wstring& text) {
    return QString::fromStdWString(text);
}

template <typename T>
bool Has(const ui::WindowImplBase& window, const char* name, std::string* missing) {
    if (window.FindControl<T>(QString::fromLatin1(name))) return true;
    if (!missing->empty()) *missing += ", ";
    *missing += name;
    return false;
}

}  // namespace

UploadUpdate::UploadUpdate(const std::wstring& subCommand, std::function<void()> exitCallback)
    : m_subCommand(subCommand), m_exitCallback(std::move(exitCallback)) {}

UploadUpdate::~UploadUpdate() = default;

QString UploadUpdate::GetWindowClassName() const {
    return QStringLiteral("星帆录制更新工具");
}

bool UploadUpdate::HasAllControls(const ui::WindowImplBase& w, std::string* missing) {
    missing->clear();
    bool ok = true;
    for (const char* name : {"firstAndSecondBox", "first_box", "second_box", "thirdAndFourBox", "third_box", "four_box"})
        ok &= Has<ui::Box>(w, name, missing);
    ok &= Has<ui::Progress>(w, "update_progress", missing);
    for (const char* name : {"progress_value", "label1", "label2", "label3", "label4", "label5", "fail_text"})
        ok &= Has<ui::Label>(w, name, missing);
    for (const char* name : {"btn_cancel", "btn_close", "btn_restart", "btn_refuse", "btn_update"})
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
    std::string missing;
    if (!HasAllControls(*this, &missing)) {
        UpdateLog("update - UploadUpdate::InitWindow() skin lacks %s", missing.c_str());
        return;
    }

    m_btnRestart->AttachClick([this] { return OnRestartClick(); });
    m_btnClose->AttachClick([this] { return OnCloseClick(); });
    m_btnCancel->AttachClick([this] { return OnCloseClick(); });
    m_btnUpdate->AttachClick([this] { return OnUpdateClick(); });
    m_btnRefuse->AttachClick([this] { return OnRefuseClick(); });

    // The window's own icon, when the installation has one.
    const QIcon icon(ToQ(GetAppDirectory() + L"kvrt.ico"));
    if (!icon.isNull()) setWindowIcon(icon);

    ShowUpdateContent();
}

void UploadUpdate::ShowUpdateContent() {
    UpdateLog("update - UploadUpdate::ShowUpdateContent() Start ShowUpdateContent");
    ShowNotes(GetUpdateInfo());
}

void UploadUpdate::ShowNotes(const UpdateInfo& info) {
    if (info.forceUpdate == L"1") {
        m_btnRefuse->hide();
        m_btnUpdate->SetPadding(QMargins(105, 0, 0, 0));
    }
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

QString UploadUpdate::FitLabelText(const QString& text) {
    if (static_cast<int>(MeasureTextWidth(text)) <= kNotesWidth) return text;
    const QString half = text.left(text.size() / 2 + 6) + QStringLiteral("...");
    if (static_cast<int>(MeasureTextWidth(half)) <= kNotesWidth) return half;
    return text.left(half.size() / 2 + 6) + QStringLiteral("...");
}

bool UploadUpdate::CheckRecorderRunning() {
    const std::string recorder = plat::WideToUtf8(m_recorderPath);
    const std::string updater2 = plat::WideToUtf8(GetAppDirectory() + kUpdater2Exe);
    const bool recorderRuns = !OwnProcessesOf(recorder).empty();
    EndOwnProcessesOf(updater2);
    if (!recorderRuns) return false;
    const auto answer =
        QMessageBox::question(this, QStringLiteral("提示"), QStringLiteral("检测到星帆录制程序正在运行，是否强制关闭？"),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok) return false;
    EndOwnProcessesOf(recorder);
    return true;
}

bool UploadUpdate::OnUpdateClick() {
    // A recording program left running keeps its files open: the run starts
    // only when it does not run or was ended on the user's word; Cancel stays
    // on the notes.
    const bool ended = CheckRecorderRunning();
    if (!ended && !OwnProcessesOf(plat::WideToUtf8(m_recorderPath)).empty()) {
        UpdateLog("update - UploadUpdate::OnUpdateClick() recorder kept running, no update run");
        return true;
    }
    ShowProgressView();
    // The run starts a second after the view changed, without holding up the
    // window meanwhile.
    QTimer::singleShot(1000, this, [this] { std::thread([this] { DoUpdate(); }).detach(); });
    return true;
}

bool UploadUpdate::OnRefuseClick() {
    // The refused information goes; the recording program fetches it anew at
    // its next update check. Nothing of the program folder is touched.
    const std::string downloaded = plat::WideToUtf8(GetUpdateDir() + kUpdateInfoFile);
    std::remove(downloaded.c_str());
    std::remove((downloaded + ".sig").c_str());
    OpenLumoraExe(m_recorderPath, L"refuse");
    m_exitCallback();
    return true;
}

bool UploadUpdate::OnRestartClick() {
    OpenLumoraExe(m_recorderPath, L"restart");
    m_exitCallback();
    return true;
}

bool UploadUpdate::OnCloseClick() {
    m_exitCallback();
    return true;
}

bool UploadUpdate::OnSysCommand(int command) {
    if (command != ui::kScClose) return false;
    m_exitCallback();
    return true;
}

void UploadUpdate::OpenLumoraExe(const std::wstring& exePath, const std::wstring& word) {
    const std::wstring cmd = word + L"#" + m_subCommand;
    UpdateLog("update - UploadUpdate::OpenLumoraExe() cmd=%s exePath=%s", Ansi(cmd).c_str(), Ansi(exePath).c_str());
    MediumProcessInfo info;
    if (CreateMediumIntegrityProcess(exePath, cmd, std::wstring(), &info) != 0) {
        UpdateLog("update - UploadUpdate::OpenLumoraExe() CreateProcessMediumIL fail ,use CreateProcess");
        RunElevated(exePath, cmd);
    }
}

void UploadUpdate::OnGuiThread(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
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
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    }
    return text.startsWith(QLatin1String("https://"));
}

void UploadUpdate::OpenManualInstall() {
    const std::string local = plat::WideToGbk(GetUpdateDir() + L"lumx_config.ini");
    bool fetched = false;
    UploadPanel::GetObjectToFile(local, "lumora/lumx_config.ini", L"lumx_config.ini", &fetched);
    if (!fetched) {
        ShowMessage(QStringLiteral("自动更新失败，请下载最新安装包手动更新"));
        return;
    }
    const QString address = ToQ(GetLumoraExePath());
    if (IsDownloadAddress(address)) {
        UpdateLog("update - UploadUpdate::OpenManualInstall() open %s", plat::WideToGbk(GetLumoraExePath()).c_str());
        QProcess::startDetached(QStringLiteral("xdg-open"), {address});
        return;
    }
    // Not an address to open: shown as text only.
    UpdateLog("update - UploadUpdate::OpenManualInstall() LumoraExePath is no https address, shown only");
    ShowMessage(QStringLiteral("自动更新失败，请下载最新安装包手动更新\n") + address);
}

void UploadUpdate::DoUpdate() {
    struct Sink : UpdateRunSink {
        UploadUpdate* window;
        explicit Sink(UploadUpdate* w) : window(w) {}
        void SetProgress(int percent) override { window->SetProgress(percent); }
        void ShowSuccessView() override { window->ShowSuccessView(); }
        void ShowFailureView() override { window->ShowFailureView(); }
        void HandOver() override { window->m_exitCallback(); }
    } sink(this);
    UpdateRun run(GetAppDirectory(), m_subCommand, GetUpdateInfo(), GetCurrentInfo(), &sink);
    run.DoUpdate();
}

void UploadUpdate::ShowSuccessView() {
    OnGuiThread([this] {
        m_firstAndSecondBox->hide();
        m_thirdAndFourBox->show();
        m_thirdBox->show();
        m_fourBox->hide();
        UpdateLog("update - UploadUpdate::ShowSuccessView() shown");
    });
}

void UploadUpdate::ShowFailureView() {
    OnGuiThread([this] {
        m_firstAndSecondBox->hide();
        m_thirdAndFourBox->show();
        m_thirdBox->hide();
        m_fourBox->show();
        m_failText->SetText(QStringLiteral("下载升级包失败,请手动安装更新"));
        UpdateLog("update - UploadUpdate::ShowFailureView() shown");
    });
    OpenManualInstall();
}
