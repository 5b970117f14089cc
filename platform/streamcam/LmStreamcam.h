#pragma once

// Network cameras: CLmStreamcam opens one stream address on a reader thread of
// its own and reports through LmIPCameraPropSink, on that thread, in this
// order: OnStartCamera (0 when the address answered), OnOriginalWH (the
// camera's own size, once the first picture is decoded), then
// OnVideoFrameData (BGR24, bottom-up, at the size set with SetNeedWH) and
// OnAudioFrameData (20 ms blocks of 16-bit PCM in the format of SetAudioInfo),
// and finally OnStopCamera: 0 after StopCamera, non-zero when the stream broke
// or ended. Time stamps are milliseconds of the stream's own clock, the same
// for pictures and sound.
//
// Only rtsp, rtmp, http and https addresses are opened; any other address
// ends as a failed start. User name and password go into the address
// percent-encoded and never into a log line. Every TLS peer's certificate is
// checked against the system's certificate authorities, or those of the file
// given with SetCaFile, and its host name; a server that fails the check gets
// no request (so no credentials) and the start fails with kUntrusted. RTSP
// and RTMP sessions never reach a TLS peer (a redirect to rtsps fails).
//
// All calls come from one thread (the owner's); every blocking read of the
// reader thread is interrupted by StopCamera, so the status turns 0 soon after.

#include <atomic>
#include <mutex>
#include <string>

#include "common/Worker.h"

class LmIPCameraPropSink {
public:
    virtual void OnSearchResult(int iErrorCode) = 0;
    virtual void OnGetCameraUrl(int iErrorCode, int iIndex, const char* pCameraUrl) = 0;
    virtual void OnStartCamera(int iErrorCode) = 0;
    virtual void OnStopCamera(int iErrorCode) = 0;
    virtual void OnOriginalWH(int iWidth, int iHeight) = 0;
    virtual void OnVideoFrameData(unsigned char* pData, int length, int width, int height, unsigned int timeStamp) = 0;
    virtual void OnAudioFrameData(unsigned char* pData, int length, int channels, int sampleRate,
                                  unsigned int timeStamp) = 0;
    virtual ~LmIPCameraPropSink() = default;
};

class CIPCameraMngSink {
public:
    virtual void OnInit(int) {}
    virtual void OnGetCameraUrl(int, int, const char*) {}
    virtual void OnStartCamera(int) {}
    virtual void OnStopCamera(int) {}
    virtual void OnVideoFrame(unsigned char*, int, int, int, unsigned int) {}
    virtual void OnAudioFrame(unsigned char*, int, int, int, unsigned int) {}
    virtual ~CIPCameraMngSink() = default;
};

class CLmStreamcam : public CIPCameraMngSink {
public:
    // Codes of OnStartCamera / OnStopCamera.
    enum { kOk = 0, kOpenFailed = -1, kRefused = -2, kBroken = -3, kEnded = -4, kUntrusted = -5 };

    CLmStreamcam();
    ~CLmStreamcam() override;  // stops the camera and waits for its thread
    CLmStreamcam(const CLmStreamcam&) = delete;
    CLmStreamcam& operator=(const CLmStreamcam&) = delete;

    int SetAudioInfo(int channels, int sampleRate);
    int SetICameraSink(LmIPCameraPropSink* sink);
    int SetNeedWH(int width, int height);
    // *status: 1 while the reader thread runs, else 0.
    int GetStatus(int* status);
    int EnableAudio(int enable);
    int EnableTcp(int enable);  // RTSP over TCP (default) or UDP
    int SetMyUserName(const char* userName);
    int SetMyPassword(const char* password);
    // PEM file of the certificate authorities TLS peers are checked against;
    // null or empty: the system's. Taken at the next start.
    int SetCaFile(const char* path);
    // Returns at once; the outcome arrives through the sink. A camera still
    // running is stopped first.
    int StartCamera(const char* url, bool useTcp);
    // Restarts with the address and settings of the last start.
    int StartCamera();
    int StopCamera();
    // false: the camera is taken as stopped; a reader thread still running is
    // asked to end.
    int setSameraState(bool running);

    // The address with user name and password put in, percent-encoded; empty
    // when the scheme is not one of rtsp, rtmp, http, https.
    static std::string BuildAddress(const std::string& url, const std::string& user, const std::string& password);
    // The address without any user information and with secret query values
    // masked, for log lines.
    static std::string SafeAddress(const std::string& url);

private:
    struct Session;  // what one run of the reader thread holds

    // The reader thread: open, find the streams, open the decoders, read and
    // decode until stopped or broken, close. Each step reports its own
    // failure to the sink and the log.
    void Run(const std::string& address, bool useTcp, bool audio);
    bool OpenInput(Session& s, const std::string& address, bool useTcp);
    // After a failed open: whether the https server it reached last speaks
    // TLS with a certificate that fails the check.
    bool Untrusted(Session& s);
    bool FindStreams(Session& s);
    bool OpenDecoders(Session& s, bool audio);
    int ReadLoop(Session& s);  // kOk when stopped, else kEnded or kBroken
    void Close(Session& s, int code);

    std::mutex m_lock;  // settings below
    LmIPCameraPropSink* m_sink = nullptr;
    int m_channels = 1;
    int m_sampleRate = 48000;
    std::atomic<int> m_needW{640}, m_needH{480};
    bool m_audio = false;
    bool m_tcp = true;
    std::string m_user, m_password, m_url, m_caFile;
    bool m_lastTcp = true;
    bool m_started = false;

    std::atomic<int> m_running{0};
    // "streamcam-read" (or "streamcam-deny" for a refused address); its stop
    // request ends every blocking read. Last: it ends before the rest goes.
    Worker m_reader;
};
