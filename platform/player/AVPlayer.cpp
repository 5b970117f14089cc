/*
 * Plays media files through libmpv and reports progress as Qt signals. The public methods send
 * asynchronous requests and return at once; a separate thread waits for libmpv's events and posts
 * those that matter to the player's thread, where the On... handlers change the state and emit.
 * Since answers arrive late, they are matched before use: load answers by generation, file events
 * by playlist entry id, seek answers by serial number. A file goes from Loading to Playing to
 * Stopped, and file events that arrive before its entry id is known are held until then.
 */
#include "platform/player/AVPlayer.h"

#include <mpv/client.h>

#include <QByteArray>

#include <clocale>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/player/AudioOutput.h"
#include "platform/player/VideoOutput.h"

namespace {

constexpr uint64_t kTimePosReply = 1;
// The position read once a seek has ended.
constexpr uint64_t kTimePosRead = 2;
// Seek replies carry this bit and the seek's number.
constexpr uint64_t kSeekReply = uint64_t(1) << 62;

void SetOption(mpv_handle* mpv, const char* name, const char* value) { mpv_set_option_string(mpv, name, value); }

// Finds the playlist entry id in the map that loadfile answers with. -2 stands for failure or no
// id, apart from the -1 with which m_entry says that the id is not known yet.
int64_t EntryOfLoadReply(const mpv_event* event) {
    if (event->error < 0 || !event->data) return -2;
    const mpv_node& result = static_cast<const mpv_event_command*>(event->data)->result;
    if (result.format != MPV_FORMAT_NODE_MAP || !result.u.list) return -2;
    for (int i = 0; i < result.u.list->num; ++i) {
        if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
            result.u.list->values[i].format == MPV_FORMAT_INT64)
            return result.u.list->values[i].u.int64;
    }
    return -2;
}

}  // namespace

AVPlayer::AVPlayer(QObject* parent) : QObject(parent) {
    // libmpv refuses to start under a locale whose numbers are not C's.
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv_create();
    if (m_mpv) {
        SetOption(m_mpv, "config", "no");
        SetOption(m_mpv, "terminal", "no");
        SetOption(m_mpv, "vo", "libmpv");
        SetOption(m_mpv, "hwdec", "no");
        // Keeps the core running between files; with keep-open off, the end of a file unloads it
        // and brings the END_FILE event that OnFileEnded needs.
        SetOption(m_mpv, "idle", "yes");
        SetOption(m_mpv, "keep-open", "no");
        SetOption(m_mpv, "osc", "no");
        SetOption(m_mpv, "ytdl", "no");
        SetOption(m_mpv, "load-scripts", "no");
        SetOption(m_mpv, "load-stats-overlay", "no");
        SetOption(m_mpv, "load-osd-console", "no");
        SetOption(m_mpv, "load-auto-profiles", "no");
        SetOption(m_mpv, "input-default-bindings", "no");
        SetOption(m_mpv, "input-vo-keyboard", "no");
        SetOption(m_mpv, "audio-client-name", "Lumora");
        // The volume factor's top, 3.0, is 100 * cbrt(3) = 144.2 on mpv's scale.
        SetOption(m_mpv, "volume-max", "150");
        if (mpv_initialize(m_mpv) < 0) {
            mpv_terminate_destroy(m_mpv);
            m_mpv = nullptr;
        }
    }
    if (m_mpv) {
        mpv_observe_property(m_mpv, kTimePosReply, "time-pos", MPV_FORMAT_DOUBLE);
        m_events.Start("player-events", [this] { EventLoop(); });
    }
    m_audio = new AudioOutput(m_mpv, this);
}

AVPlayer::~AVPlayer() {
    // The order matters: the video output lets go while the handle exists; the stop request comes
    // before the wake-up, because the thread waits without a timeout and checks the request on
    // waking; the join comes before the handle is destroyed, as the loop uses it.
    if (m_video) m_video->Detach();
    if (m_mpv) {
        m_events.RequestStop();
        mpv_wakeup(m_mpv);
        m_events.Join();
        mpv_terminate_destroy(m_mpv);
    }
}

void AVPlayer::setRenderer(VideoOutput* output) {
    if (m_video == output) return;
    if (m_video) m_video->Detach();
    m_video = output;
    if (m_video && m_mpv) m_video->Attach(m_mpv);
}

// True means that the request was sent, not that the file opens: that is told later by started(),
// or by error() and stopped().
bool AVPlayer::play(const QString& path) {
    if (!m_mpv || path.isEmpty()) return false;
    m_path = path;
    // A file still loaded is replaced; its end is nobody's stop.
    m_entry = -1;
    m_state = State::Loading;
    m_paused = false;
    m_position = 0;
    m_duration = 0;
    m_seekable = false;
    m_seekPending = false;
    if (m_video) m_video->Clear();
    // Loaded paused: playback begins after started() unless a receiver of it
    // paused the player.
    int yes = 1;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &yes);
    const QByteArray file = path.toUtf8();
    const char* args[] = {"loadfile", file.constData(), "replace", nullptr};
    // The first load has generation 1 and reply id 2, from which EventLoop takes 1 off again; ids
    // 0 and 1 stay free for commands whose replies are ignored, such as stop.
    mpv_command_async(m_mpv, ++m_generation + 1, args);
    return true;
}

void AVPlayer::pause(bool p) {
    if (m_state == State::Stopped || m_paused == p) return;
    m_paused = p;
    if (m_state == State::Playing) {
        int flag = p ? 1 : 0;
        mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
    }
    emit paused(p);
}

void AVPlayer::stop() {
    if (m_state == State::Stopped) return;
    // Set before the command goes out, so the END_FILE that it causes finds no matching entry and
    // cannot report the stop a second time.
    m_state = State::Stopped;
    m_entry = -1;
    m_paused = false;
    m_pending.clear();
    const char* args[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, args);
    // Reported like an end of file: later, on this thread, exactly once.
    QMetaObject::invokeMethod(this, [this]() { emit stopped(); }, Qt::QueuedConnection);
}

void AVPlayer::seek(qint64 ms) {
    if (m_state == State::Stopped || !m_mpv) return;
    const QByteArray seconds = QByteArray::number(double(ms) / 1000.0, 'f', 3);
    const char* args[] = {"seek", seconds.constData(),
                          m_seekType == KeyFrameSeek ? "absolute+keyframes" : "absolute+exact", nullptr};
    m_seekPending = true;
    m_seekQueued = false;
    mpv_command_async(m_mpv, kSeekReply | ++m_seekSerial, args);
    m_position = ms;
}

void AVPlayer::OnSeekReply(uint64_t serial, bool failed) {
    // With seeks 1 and 2 under way, the answer to 1 is ignored: only the latest may end the wait.
    if (serial != m_seekSerial) return;
    // Taken by the core: its next playback restart ends the seek.
    m_seekQueued = true;
    if (failed) m_seekPending = false;
}

void AVPlayer::OnPlaybackRestart() {
    // A restart that comes before the answer is not this seek's end: it stems from the file's
    // start or an earlier seek.
    if (!m_seekPending || !m_seekQueued) return;
    m_seekPending = false;
    // Pictures rendered before the seek had taken are of the old place.
    if (m_video) m_video->DropRendered();
    // The sought position may have been reported, and dropped, before the
    // restart; paused, nothing else would follow.
    mpv_get_property_async(m_mpv, kTimePosRead, "time-pos", MPV_FORMAT_DOUBLE);
}

void AVPlayer::setSpeed(double speed) {
    if (!m_mpv || !(speed > 0)) return;
    mpv_set_property_async(m_mpv, 0, "speed", MPV_FORMAT_DOUBLE, &speed);
}

void AVPlayer::EventLoop() {
    while (!m_events.StopRequested()) {
        // An event's data lasts until the next mpv_wait_event, so what a handler needs is copied
        // into the posted function.
        mpv_event* event = mpv_wait_event(m_mpv, -1);
        if (m_events.StopRequested() || event->event_id == MPV_EVENT_SHUTDOWN) break;
        std::function<void()> post;
        switch (event->event_id) {
        case MPV_EVENT_COMMAND_REPLY: {
            // Tested first, since seek ids would also pass as load ids.
            if (event->reply_userdata & kSeekReply) {
                const uint64_t serial = event->reply_userdata & ~kSeekReply;
                const bool failed = event->error < 0;
                post = [this, serial, failed]() { OnSeekReply(serial, failed); };
                break;
            }
            if (event->reply_userdata < 2) break;
            const uint64_t generation = event->reply_userdata - 1;
            const int64_t entry = EntryOfLoadReply(event);
            post = [this, generation, entry]() { OnEntryKnown(generation, entry); };
            break;
        }
        case MPV_EVENT_PLAYBACK_RESTART:
            post = [this]() { OnPlaybackRestart(); };
            break;
        case MPV_EVENT_START_FILE:
            // FILE_LOADED and position events carry no entry id, so the one from START_FILE is
            // remembered for them.
            m_eventEntry = static_cast<mpv_event_start_file*>(event->data)->playlist_entry_id;
            break;
        case MPV_EVENT_FILE_LOADED: {
            Loaded facts{0, false};
            double duration = 0;
            if (mpv_get_property(m_mpv, "duration", MPV_FORMAT_DOUBLE, &duration) >= 0 && duration > 0)
                facts.durationMs = static_cast<qint64>(std::llround(duration * 1000.0));
            int seekable = 0;
            if (mpv_get_property(m_mpv, "seekable", MPV_FORMAT_FLAG, &seekable) >= 0) facts.seekable = seekable != 0;
            const int64_t entry = m_eventEntry;
            post = [this, entry, facts]() { OnFileLoaded(entry, facts); };
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            const int64_t entry = end->playlist_entry_id;
            const bool failed = end->reason == MPV_END_FILE_REASON_ERROR;
            const QString reason = failed ? QString::fromUtf8(mpv_error_string(end->error)) : QString();
            post = [this, entry, failed, reason]() { OnFileEnded(entry, failed, reason); };
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE:
        case MPV_EVENT_GET_PROPERTY_REPLY: {
            const auto* change = static_cast<mpv_event_property*>(event->data);
            const uint64_t wanted = event->event_id == MPV_EVENT_PROPERTY_CHANGE ? kTimePosReply : kTimePosRead;
            // A property without a value, as time-pos with no file loaded, comes with another
            // format, and its data must not be read as a double.
            if (event->reply_userdata != wanted || event->error < 0 || change->format != MPV_FORMAT_DOUBLE) break;
            const double seconds = *static_cast<double*>(change->data);
            const int64_t entry = m_eventEntry;
            post = [this, entry, seconds]() { OnPosition(entry, seconds); };
            break;
        }
        default:
            break;
        }
        // Queued, so the handlers run on the player's thread in the order of the events.
        if (post) QMetaObject::invokeMethod(this, std::move(post), Qt::QueuedConnection);
    }
}

void AVPlayer::OnEntryKnown(uint64_t generation, int64_t entry) {
    // After two quick play() calls, the answer to generation 1 meets m_generation 2 and is
    // dropped.
    if (generation != m_generation || m_state != State::Loading || m_entry != -1) return;
    if (entry < 0) {
        Finish(true, QStringLiteral("loading failed"));
        return;
    }
    m_entry = entry;
    // Events of this entry that came before the answer.
    std::vector<std::pair<int64_t, std::function<void()>>> pending;
    // Swapped out first, because a replayed event can emit signals whose receivers call play() or
    // stop() and so change m_pending and m_entry; hence the second test in the loop. With entry 5
    // known, an event held for entry 4 is dropped.
    pending.swap(m_pending);
    for (auto& event : pending) {
        if (event.first == entry && m_entry == entry) event.second();
    }
}

// True tells the caller to leave the event alone for now; OnEntryKnown runs held events again once
// the id is there, and this then returns false.
bool AVPlayer::Hold(int64_t entry, std::function<void()> event) {
    if (m_state != State::Loading || m_entry != -1) return false;
    if (m_pending.size() < 16) m_pending.emplace_back(entry, std::move(event));
    return true;
}

void AVPlayer::OnFileLoaded(int64_t entry, Loaded facts) {
    if (Hold(entry, [this, entry, facts]() { OnFileLoaded(entry, facts); })) return;
    if (entry != m_entry || m_state != State::Loading) return;
    m_state = State::Playing;
    m_duration = facts.durationMs;
    m_seekable = facts.seekable;
    m_position = 0;
    emit started();
    // Receivers of started() may have paused, stopped or started another file, so all three are
    // checked again before playback is let go.
    if (m_state == State::Playing && m_entry == entry && !m_paused) {
        int no = 0;
        mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &no);
    }
}

void AVPlayer::OnFileEnded(int64_t entry, bool failed, const QString& reason) {
    if (Hold(entry, [this, entry, failed, reason]() { OnFileEnded(entry, failed, reason); })) return;
    if (entry != m_entry || m_state == State::Stopped) return;
    Finish(failed && m_state == State::Loading, reason);
}

void AVPlayer::Finish(bool failed, const QString& reason) {
    m_state = State::Stopped;
    m_entry = -1;
    m_paused = false;
    m_pending.clear();
    if (failed) emit error(QStringLiteral("%1: %2").arg(m_path, reason));
    emit stopped();
}

void AVPlayer::OnPosition(int64_t entry, double seconds) {
    // Reports of a replaced file, or from before the file counts as playing, are ignored.
    if (entry != m_entry || m_state != State::Playing || !std::isfinite(seconds)) return;
    // Positions from before a seek took effect would jump back.
    if (m_seekPending) return;
    m_position = static_cast<qint64>(std::llround(seconds * 1000.0));
    emit positionChanged(m_position);
}
