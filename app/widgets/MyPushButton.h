#pragma once

#include <QPushButton>
#include <QString>

#include <cstdint>
#include <string>

// A push button that carries the data of one video row (recorded-file row's
// upload button, upload row's operation button). No behaviour of its own.
// Paths, yunUrl, pathId and params are 8-bit strings in the local code page.
class MyPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit MyPushButton(QWidget* parent = nullptr);

    void setVideoName(QString name) { m_videoName = std::move(name); }
    QString getVideoName() const { return m_videoName; }
    void setVideoSize(QString sizeText) { m_videoSize = std::move(sizeText); }
    QString getVideoSize() const { return m_videoSize; }
    void setVideoUuid(QString uuid) { m_videoUuid = std::move(uuid); }
    QString getVideoUuid() const { return m_videoUuid; }
    void setVideoPath(std::string path) { m_videoPath = std::move(path); }
    std::string getVideoPath() const { return m_videoPath; }
    void setYunUrl(std::string url) { m_yunUrl = std::move(url); }
    std::string getYunUrl() const { return m_yunUrl; }
    void setVideoByteSize(int64_t size) { m_videoByteSize = size; }
    int64_t getVideoByteSize() const { return m_videoByteSize; }
    // The upload manager's states: 0 paused, 1 uploading, 2 finished,
    // 3 failed, 6 waiting; -1 before the first one.
    void setUploadState(int state) { m_uploadState = state; }
    int getUploadState() const { return m_uploadState; }
    void setPathId(std::string pathId) { m_pathId = std::move(pathId); }
    std::string getPathId() const { return m_pathId; }
    void setParams(std::string params) { m_params = std::move(params); }
    std::string getParams() const { return m_params; }
    void setUploadDir(QString dirText) { m_uploadDir = std::move(dirText); }
    QString getUploadDir() const { return m_uploadDir; }

private:
    QString m_videoName;
    QString m_videoSize;
    QString m_videoUuid;
    std::string m_videoPath;
    std::string m_yunUrl;
    int64_t m_videoByteSize = 0;
    int m_uploadState = -1;
    std::string m_pathId;
    std::string m_params;
    QString m_uploadDir;
};
