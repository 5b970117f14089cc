#pragma once

// A media player over libmpv with the calls of a QtAV AVPlayer: play a file,
// pause, resume, seek, stop, and the signals
//   started()              the file is loaded and playback begins,
//   stopped()              once for each end of a file: stop() or its end,
//   paused(bool)           the pause state changed,
//   positionChanged(qint64) the position (ms) while a file is loaded, none
//                          between a seek and the picture it sought,
//   error(QString)         a file could not be opened (then stopped()).
// A file replaced by play() of another ends without stopped(): its end
// belongs to no one who asked for it.
//
// mpv's core and events run on threads of their own; the events reach this
// object queued on its (the GUI) thread, and every call made here is an
// asynchronous request, so no call waits on mpv's core.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/Worker.h"

struct mpv_handle;
class AudioOutput;
class VideoOutput;

class AVPlayer : public QObject {
    Q_OBJECT
public:
    // Seek types: 0 exact (to the picture of the time), 1 key frames.
    enum SeekType { AccurateSeek = 0, KeyFrameSeek = 1 };

    explicit AVPlayer(QObject* parent = nullptr);
    ~AVPlayer() override;

    // Binds the picture to output; call before the first play().
    void setRenderer(VideoOutput* output);
    // Loads the file and plays it from its start; false for an empty path or
    // without a player core.
    bool play(const QString& path);
    // true pauses, false resumes; nothing while no file is loaded.
    void pause(bool p);
    // Ends the file; stopped() follows once.
    void stop();
    // From play() until the file's end, paused or not.
    bool isPlaying() const { return m_state != State::Stopped; }
    bool isPaused() const { return m_paused; }
    bool isSeekable() const { return m_seekable; }
    void setSeekType(int type) { m_seekType = type; }
    void seek(qint64 ms);
    void setPosition(qint64 ms) { seek(ms); }
    qint64 position() const { return m_position; }
    qint64 mediaStartPosition() const { return 0; }
    qint64 mediaStopPosition() const { return m_duration; }
    void setSpeed(double speed);
    AudioOutput* audio() const { return m_audio; }

signals:
    void started();
    void stopped();
    void paused(bool p);
    void positionChanged(qint64 ms);
    void error(const QString& message);

private:
    enum class State { Stopped, Loading, Playing };
    struct Loaded {
        qint64 durationMs;
        bool seekable;
    };

    void EventLoop();
    void OnEntryKnown(uint64_t generation, int64_t entry);
    void OnFileLoaded(int64_t entry, Loaded facts);
    void OnFileEnded(int64_t entry, bool failed, const QString& reason);
    void OnPosition(int64_t entry, double seconds);
    void OnSeekReply(uint64_t serial, bool failed);
    void OnPlaybackRestart();
    void Finish(bool failed, const QString& reason);
    // Keeps an event that came before its entry's loadfile was answered.
    bool Hold(int64_t entry, std::function<void()> event);

    mpv_handle* m_mpv = nullptr;
    AudioOutput* m_audio = nullptr;
    QPointer<VideoOutput> m_video;
    // "player-events": waits in mpv_wait_event, mpv's own queue, which
    // mpv_wakeup ends; so the stop request goes with a wakeup.
    Worker m_events;
    // The entry being played, as mpv numbers it; -1 until its loadfile has
    // been answered. Events of other entries are dropped.
    int64_t m_entry = -1;
    uint64_t m_generation = 0;
    // mpv's entry that the events thread last saw start; read there only.
    int64_t m_eventEntry = -1;
    std::vector<std::pair<int64_t, std::function<void()>>> m_pending;
    State m_state = State::Stopped;
    bool m_paused = false;
    bool m_seekable = false;
    int m_seekType = AccurateSeek;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    // A seek is under way: no positions until mpv has taken it and restarted.
    uint64_t m_seekSerial = 0;
    bool m_seekPending = false;
    bool m_seekQueued = false;
    QString m_path;
};
