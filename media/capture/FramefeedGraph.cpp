// Capture path of a device object: building it (source, negotiated format,
// sink, converter, DV decoder or input switch), running, stopping and
// tearing it down, and the rebuild cycles.

#include <cstdint>

#include "media/capture/AVDevHelper.h"
#include "media/capture/CaptureGraph.h"
#include "media/capture/CrossbarHelper.h"
#include "media/capture/DVCapture.h"
#include "media/capture/DsUtils.h"
#include "media/capture/Dump.h"
#include "media/capture/Framefeed.h"
#include "media/capture/FramefeedAdaptor.h"
#include "media/capture/VidevLog.h"
#include "platform/ini/PrivateProfile.h"

namespace {
// Keeps only the low 32 bits of an address where pointers are 64 bits wide, so the number suits
// log lines and can't be turned back into a pointer.
int PtrNum(const void* p) { return int(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

// Returns 1 even when a build step fails. The result shows in m_pMediaControl, which is set only
// after the last step, so StartCapture tests that pointer and not this return value.
int CFramefeed::InitCapture() {
    VidevLogInfo("videv > CFramefeed::InitCapture() dev_name=%s", m_deviceName.c_str());
    if (m_graphBuilt) {
        CleanupCapture();
    }
    m_graphBuilt = 0;
    m_rotCookie = 0;
    HRESULT hr = S_OK;
    VidevLogInfo("videv  CFramefeed::InitCapture() CoCreateInstance(CLSID_CaptureGraphBuilder2) RET=%d", hr);
    m_pFilterGraph = new CFilterGraph();
    VidevLogInfo("videv  CFramefeed::InitCapture() CoCreateInstance(CLSID_FilterGraph) RET=%d", hr);
    VidevLogInfo("videv  CFramefeed::InitCapture() SetFiltergraph() RET=%d", hr);

    // An index that is negative or past the end of the list leaves rec null; nothing is bound
    // then, and the log line prints empty names.
    const DsDeviceRecord* rec = (m_dwCurrentVideoDevice >= 0 && size_t(m_dwCurrentVideoDevice) < m_deviceList.size())
                                    ? &m_deviceList[size_t(m_dwCurrentVideoDevice)]
                                    : nullptr;
    if (rec) {
        BindToDev2(rec->devicePath, &m_pSourceFilter);
    }
    VidevLogInfo("videv - CFramefeed::InitCapture() BindToDev2() dev_name=%s dev_guid=%s m_pSourceFilter=%d",
                 rec ? rec->name.c_str() : "", rec ? rec->identifier.c_str() : "", PtrNum(m_pSourceFilter));
    if (m_pSourceFilter) {
        // The loop body runs once; it exists so that a break can skip the remaining build steps
        // and still reach the registration code below.
        do {
            hr = m_pFilterGraph->AddFilter(m_pSourceFilter, "Video Capture Filter");
            VidevLogInfo("videv  CFramefeed::InitCapture() AddFilter(Video Capture Filter) RET=%d", hr);
            // A failure here is only logged and the build goes on, with m_frameRate left as it
            // was.
            hr = InitCaptureFilter();
            VidevLogInfo("videv  CFramefeed::InitCapture() InitCaptureFilter() RET=%d", hr);
            int dt = UDsUtils::DecideDeviceType(m_pSourceFilter);
            VidevLogInfo("videv - CFramefeed::InitCapture() UDsUtils::DecideDeviceType() dt=%d", dt);
            m_streamingType = dt;
            // The signal is queried for DV devices only, because && stops at the type test for the
            // others.
            m_streamingDvNtsc = dt == DT_DV && CDVCapture::GetSignalResolution(m_pSourceFilter) == 1;
            int width = 0, height = 0;
            // Read after InitCaptureFilter on purpose: AdjustOutput may have moved m_dwFormatIndex
            // to the size the device really delivers.
            GetFormat(unsigned(m_dwFormatIndex), &width, &height);
            // Same object as m_pSourceFilter, but with a reference of its own, because
            // CleanupCapture releases the two pointers separately.
            m_pConfigVideoFormat = m_pSourceFilter;
            m_pConfigVideoFormat->AddRef();
            // Set by ShowFormatDialog before it rebuilds. The pages open here, after the format
            // has been set and before the source is joined to the sink.
            if (m_formatDialogRequest) {
                UDsUtils::ShowPropertyPages(m_pConfigVideoFormat, m_formatDialogParent, "Format Dialog");
            }
            hr = CreateDumpDevice(&m_pDumpFilter, m_dwCurrentVideoDevice, m_pCallback);
            VidevLogInfo("videv - CFramefeed::InitCapture() CreateDumpDevice() RET=%d", hr);
            if (Failed(hr) || Failed(m_pFilterGraph->AddFilter(m_pDumpFilter, "AVCapturer"))) {
                break;
            }
            AddDMOFilter();
            // A DV source is joined to the sink by CDVCapture, which also applies the width; other
            // sources already got their format from InitCaptureFilter and go through RenderStream.
            if (dt == DT_DV) {
                m_pDVCapture = new CDVCapture(m_pFilterGraph, m_pSourceFilter);
                int ok = m_pDVCapture->Create();
                VidevLogInfo("videv - CFramefeed::InitCapture() m_pDVCapture->Create() bret=%d", ok);
                if (!ok) {
                    break;
                }
                // This result is only logged. ConnectToDump overwrites ok, and its failure is what
                // ends the build.
                ok = m_pDVCapture->AdjustOutput(width);
                VidevLogInfo("videv - CFramefeed::InitCapture() m_pDVCapture->AdjustOutput() width=%d height=%d bret=%d",
                             width, height, ok);
                ok = m_pDVCapture->ConnectToDump(m_pDumpFilter);
                VidevLogInfo("videv - CFramefeed::InitCapture() m_pDVCapture->ConnectToDump() bret=%d", ok);
                if (!ok) {
                    break;
                }
            } else {
                VidevLogInfo("videv - CFramefeed::InitCapture() start RenderStream");
                hr = m_pFilterGraph->RenderStream(m_pSourceFilter, m_pDumpFilter);
                VidevLogInfo("videv  CFramefeed::InitCapture() RenderStream() RET=%d", hr);
                if (Failed(hr)) {
                    break;
                }
            }
            FindCrossbar();
            // The graph object also serves as control and event interface. Each pointer takes its
            // own counted reference, matched by ReleaseControl and ReleaseEvent in CleanupCapture.
            m_pMediaControl = m_pFilterGraph;
            m_pMediaControl->AddRefControl();
            VidevLogInfo("videv  CFramefeed::InitCapture() QueryInterface(IID_IMediaControl) RET=%d", S_OK);
            m_pME = m_pFilterGraph;
            m_pME->AddRefEvent();
            VidevLogInfo("videv - CFramefeed::InitCapture() QueryInterface(IID_IMediaEvent) RET=%d", S_OK);
        } while (false);
    }
    CAVDevHelper::Instance().RegisterGraphEvents(m_pME, m_pMediaControl, true);
    UDsUtils::AddToRot(m_pFilterGraph, &m_rotCookie);
    // Set after a broken-off build too, so that the next InitCapture first cleans up the partial
    // graph.
    m_graphBuilt = 1;
    VidevLogInfo("videv < CFramefeed::InitCapture() end");
    return 1;
}

// Treats a rate of 0 from AdjustOutput as failure and otherwise stores the returned rate, so
// m_frameRate can differ from the one requested.
HRESULT CFramefeed::InitCaptureFilter() {
    if (!m_pSourceFilter) {
        VidevLogWarn("videv - CFramefeed::InitCaptureFilter() FindInterface PIN_CATEGORY_CAPTURE 失败 hr=%d", E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    int width = 0, height = 0;
    GetFormat(unsigned(m_dwFormatIndex), &width, &height);
    int rate = AdjustOutput(m_pSourceFilter, width, height, m_frameRate);
    if (rate == 0) {
        return E_FAIL;
    }
    m_frameRate = rate;
    return S_OK;
}

// Returns the resulting frames per second, or 0 on failure. It first offers a format built here in
// two pixel layouts, then falls back to the types the device lists, matching on exact width and
// height.
int CFramefeed::AdjustOutput(CSourceFilter* config, int width, int height, int frameRate) {
    VidevLogInfo("videv > CFramefeed::AdjustOutput() dwWidth=%d dwHeight=%d dwFrameRate=%d", width, height, frameRate);
    if (UDsUtils::DecideDeviceType(config) == DT_DV) {
        VidevLogInfo("videv < CFramefeed::AdjustOutput() dt==DT_DV 不在这里设置");
        return frameRate;
    }
    if (!config) {
        VidevLogWarn("videv < CFramefeed::AdjustOutput() QueryInterface IID_IPin 失败 hr=%d", E_NOINTERFACE);
        return 0;
    }
    // Frame intervals count 100 ns units: 30 frames per second give 10000000 / 30 = 333333.
    // Converting back also truncates, so 333333 gives 30 but a reported 333667 gives 29. A rate of
    // zero or less gives 0 and avoids the division.
    const int64_t avg = frameRate > 0 ? 10000000 / frameRate : 0;
    AmMediaType mt;
    mt.formatType = FormatType::kVideoInfo;
    mt.width = width;
    mt.height = height;
    mt.bitCount = 24;
    mt.sizeImage = uint32_t(width) * uint32_t(height) * 3;
    mt.avgTimePerFrame = avg;
    static const uint32_t kSubtypes[2] = {plat::kFourccBGR24, plat::kFourccYUYV};
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        mt.subtype = kSubtypes[i];
        // Only a plain S_OK counts; any other success code also moves on to the next subtype.
        if (config->SetFormat(mt) != S_OK) {
            continue;
        }
        AmMediaType got;
        // The format was accepted but can't be read back, so the requested rate is taken as the
        // result.
        if (Failed(config->GetFormat(&got))) {
            result = frameRate;
        } else if (got.avgTimePerFrame != 0) {
            result = int(10000000 / got.avgTimePerFrame);
        } else {
            // Without an interval no rate can be computed, so the next subtype is tried, and after
            // the last one the listed types.
            VidevLogWarn("videv - CFramefeed::AdjustOutput() new_vih->AvgTimePerFrame == 0 i=%d", i);
            continue;
        }
        VidevLogInfo("videv < CFramefeed::AdjustOutput() dwWidth=%d dwHeight=%d dwFrameRate=%d iPreIndexSet=%d",
                     width, height, result, i);
        return result;
    }

    // chosen points into this vector, so the vector must stay unchanged until the entry has been
    // copied into want.
    std::vector<AmMediaType> types = config->EnumMediaTypes();
    const AmMediaType* chosen = nullptr;
    // Subtypes form the outer loop, so a BGR24 entry wins over a YUYV one wherever they stand in
    // the list.
    for (int i = 0; i < 2 && !chosen; ++i) {
        for (const AmMediaType& t : types) {
            if (!t.video) {
                break;
            }
            if (t.subtype == kSubtypes[i] && t.formatType == FormatType::kVideoInfo && t.width == width &&
                t.height == height) {
                chosen = &t;
                break;
            }
        }
    }
    // No preferred subtype has this size, so the first listed video type of the same size is
    // taken, whatever its pixel layout.
    if (!chosen) {
        for (const AmMediaType& t : types) {
            if (t.video && t.formatType == FormatType::kVideoInfo && t.width == width && t.height == height) {
                chosen = &t;
                break;
            }
        }
    }
    if (!chosen) {
        return 0;
    }
    // The listed type is copied whole and only its interval replaced, which keeps the device's own
    // values for the other fields.
    AmMediaType want = *chosen;
    want.avgTimePerFrame = avg;
    if (Failed(config->SetFormat(want, false))) {
        return 0;
    }
    AmMediaType got;
    if (Failed(config->GetFormat(&got))) {
        return 0;
    }
    int rate = got.avgTimePerFrame ? int(10000000 / got.avgTimePerFrame) : 0;
    if (rate == 0) {
        VidevLogWarn("videv - CFramefeed::AdjustOutput() pMyVideoHeader && pMyVideoHeader->AvgTimePerFrame != 0  pMyVideoHeader=%d", 1);
        rate = frameRate;
    }
    // Makes the current format index follow the size the device reports, adding that size to the
    // list if it isn't there. A negative index from AppendFormat leaves m_dwFormatIndex alone.
    int index = FindFormat(got.width, got.height);
    if (index < 0) {
        index = AppendFormat(got.width, got.height);
    }
    if (index >= 0) {
        m_dwFormatIndex = index;
    }
    return rate;
}

void CFramefeed::AddDMOFilter() {
    CColorConverter* dmo = new CColorConverter();
    HRESULT hr = m_pFilterGraph->AddFilter(dmo, "DMO Filter");
    if (Failed(hr)) {
        VidevLogWarn("videv - CFramefeed::AddDMOFilter() AddFilter DMO Filter Failed. ErrorCode=%x", unsigned(hr));
    }
    // Gives up the reference held by this method whether or not the graph accepted the filter; dmo
    // must not be used afterwards.
    dmo->Release();
}

// Needs a non-null m_pSourceFilter; InitCapture calls it only in the branch that has checked this.
// Without a crossbar, m_pCrossbar isn't set here.
void CFramefeed::FindCrossbar() {
    HRESULT hr = m_pSourceFilter->HasCrossbar() ? S_OK : E_NOINTERFACE;
    VidevLogInfo("videv  CFramefeed::InitCapture() FindInterface(PIN_CATEGORY_CAPTURE) RET=%d", hr);
    if (hr == S_OK) {
        m_pCrossbar = new CV4l2Crossbar(m_pSourceFilter);
        m_pFilterGraph->AddFilter(m_pCrossbar, "Analog Crossbar");
    }
    if (m_pCrossbar) {
        delete mCrossbar;
        HRESULT built = S_OK;
        mCrossbar = new CCrossbarHelper(m_pCrossbar, 0, &built);
    }
}

// Builds the graph on demand when there is no control interface, so it can be called without
// InitCapture. Returns 1 only if Run gives exactly S_OK.
int CFramefeed::StartCapture() {
    VidevLogInfo("videv > CFramefeed::StartCapture() dev_name=%s", m_deviceName.c_str());
    HRESULT hr = E_FAIL;
    if (!m_pMediaControl) {
        InitCapture();
    }
    if (m_pMediaControl) {
        hr = m_pMediaControl->Run();
        if (hr == S_OK) {
            // The device id is saved only once the graph runs, so a failed start doesn't replace
            // the stored one.
            WriteDeviceId();
            m_capturing = 1;
        } else {
            m_capturing = 0;
        }
    }
    VidevLogInfo("videv < CFramefeed::StartCapture() hr=%d", hr);
    return hr == S_OK ? 1 : 0;
}

void CFramefeed::WriteDeviceId() {
    // The section name includes the executable's name, so programs with different names keep
    // separate entries in the same settings file.
    plat::WritePrivateProfileString(("CONFIG-" + UDsUtils::GetExeFileName()).c_str(), "VideoDeviceID",
                                    m_deviceId.c_str(), m_settingsPath);
}

// Keeps the graph and its references, so StartCapture can run it again without a rebuild. With no
// graph it merely clears the flag, and it returns 1 in both cases.
int CFramefeed::StopCapture() {
    VidevLogInfo("videv > CFramefeed::StopCapture() dev_name=%s", m_deviceName.c_str());
    m_capturing = 0;
    if (m_pMediaControl) {
        m_pMediaControl->Stop();
        CAVDevHelper::Instance().RegisterGraphEvents(m_pME, m_pMediaControl, false);
    }
    VidevLogInfo("videv < CFramefeed::StopCapture() hr=%d", 0);
    return 1;
}

// Can be called with nothing built or after a partial build, since the pointers it calls through
// directly are tested first. Always returns 1.
int CFramefeed::CleanupCapture() {
    VidevLogInfo("videv > CFramefeed::CleanupCapture() dev_name=%s", m_deviceName.c_str());
    m_graphBuilt = 0;
    // Must come before the releases below, because it still uses m_pMediaControl and m_pME.
    StopCapture();
    if (m_rotCookie) {
        UDsUtils::RemoveFromRot(m_rotCookie);
        m_rotCookie = 0;
    }
    if (m_pME) {
        m_pME->SetNotifyWindow(0, 0, 0);
    }
    // m_pME and m_pMediaControl refer to this same graph and hold their own references, so both
    // remain usable after this Release until their own blocks run.
    if (m_pFilterGraph) {
        m_pFilterGraph->Release();
        m_pFilterGraph = nullptr;
    }
    if (m_pME) {
        m_pME->ReleaseEvent();
        m_pME = nullptr;
    }
    if (m_pMediaControl) {
        m_pMediaControl->ReleaseControl();
        m_pMediaControl = nullptr;
    }
    // Torn down while m_pSourceFilter is still held, as the DV object was constructed with that
    // pointer.
    if (m_pDVCapture) {
        m_pDVCapture->Teardown();
        delete m_pDVCapture;
        m_pDVCapture = nullptr;
    }
    SafeRelease(m_pSourceFilter);
    m_pVfwDlgs = nullptr;
    SafeRelease(m_pConfigVideoFormat);
    // The helper was built on m_pCrossbar, so it goes before the crossbar is released.
    delete mCrossbar;
    mCrossbar = nullptr;
    SafeRelease(m_pCrossbar);
    SafeRelease(m_pDumpFilter);
    VidevLogInfo("videv < CFramefeed::CleanupCapture()");
    return 1;
}

int CFramefeed::IsCapturing() { return m_pMediaControl ? m_capturing.load() : 0; }

// The && chain fixes the order: the new parameters are stored while no graph exists, and
// InitCapture then reads them. If SetCaptureParam refuses, the device stays torn down. If the
// build breaks off, StartCapture finds no control interface and tries InitCapture once more.
int CFramefeed::RebuildCycle(unsigned formatIndex, unsigned frameRate) {
    return CleanupCapture() && SetCaptureParam(formatIndex, frameRate) && InitCapture() && StartCapture();
}

// Success leaves the device running, even if it was stopped before the call.
int CFramefeed::ChangeFrameRate(int frameRate) {
    VidevLogInfo("videv > CFramefeed::ChangeFrameRate() dev_name=%s", m_deviceName.c_str());
    int ret = RebuildCycle(unsigned(m_dwFormatIndex), unsigned(frameRate));
    VidevLogInfo("videv < CFramefeed::ChangeFrameRate() dev_name=%s bret=%d", m_deviceName.c_str(), ret);
    return ret;
}

int CFramefeed::ChangeFormat(int formatIndex) {
    VidevLogInfo("videv > CFramefeed::ChangeFormat() dev_name=%s", m_deviceName.c_str());
    // Passes on the current m_frameRate, which may be the rate the device settled on in the last
    // build.
    int ret = RebuildCycle(unsigned(formatIndex), unsigned(m_frameRate.load()));
    VidevLogInfo("videv < CFramefeed::ChangeFormat() dev_name=%s bret=%d", m_deviceName.c_str(), ret);
    return ret;
}

int CFramefeed::ShowPropertyDialog(plat::WindowHandle parent) {
    if (!m_pSourceFilter) {
        return E_NOINTERFACE;
    }
    return UDsUtils::ShowPropertyPages(m_pSourceFilter, parent, "Property Dialog");
}

int CFramefeed::ShowCrossbarDialog(plat::WindowHandle parent) {
    return UDsUtils::ShowPropertyPages(m_pCrossbar, parent, "Crossbar Dialog");
}

int CFramefeed::ShowFormatDialog(plat::WindowHandle parent) {
    m_formatDialogRequest = 1;
    m_formatDialogParent = parent;
    int ret = RebuildCycle(unsigned(m_dwFormatIndex), unsigned(m_frameRate.load()));
    // The request is cleared only on success; after a failed cycle, the next InitCapture that
    // binds a source opens the dialog again.
    if (ret) {
        m_formatDialogRequest = 0;
    }
    return ret;
}

void CFramefeed::PrintEnv() {
    // The first two labels both print m_pFilterGraph, and m_pVW is a constant 0. Arguments must
    // stay in the order of the labels.
    VidevLogInfo("videv - CFramefeed::PrintEnv() m_pCaptureGraphBuilder=%d m_pFilterGraph=%d m_pME=%d "
                 "m_pMediaControl=%d m_pDVCapture=%d m_pSourceFilter=%d m_pVfwDlgs=%d m_pConfigVideoFormat=%d "
                 "m_pVW=%d mCrossbar=%d m_pCrossbar=%d m_pDumpFilter=%d",
                 PtrNum(m_pFilterGraph), PtrNum(m_pFilterGraph), PtrNum(m_pME), PtrNum(m_pMediaControl),
                 PtrNum(m_pDVCapture), PtrNum(m_pSourceFilter), PtrNum(m_pVfwDlgs), PtrNum(m_pConfigVideoFormat), 0,
                 PtrNum(mCrossbar), PtrNum(m_pCrossbar), PtrNum(m_pDumpFilter));
}
