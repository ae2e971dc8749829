#include "gui/native/sound_qt.h"

#include <QtCore/QBuffer>
#include <QtCore/QIODevice>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaPlayer>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/system/sound.h"
#include "gui/native/file_device.h"

namespace {

// GStreamer's first start scans every plugin (seconds on a fresh HOME, and
// its lock holds any other start meanwhile). It runs once on a thread of its
// own; no player is made until it is over, so the window never waits for it.
std::atomic<bool> g_media_ready{false};
std::once_flag g_media_started;

void Media_back_end_start() {
    const char* chosen = std::getenv("QT_MEDIA_BACKEND");
    if (chosen && *chosen && std::string_view(chosen) != "gstreamer") return;
    // Kept loaded: Qt's plugin links the same library and finds it started.
    void* gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!gst) return;
    using Init_check = int (*)(int*, char***, void**);
    if (auto init = reinterpret_cast<Init_check>(dlsym(gst, "gst_init_check"))) init(nullptr, nullptr, nullptr);
}

// Only the last start says when the back end is ready.
std::mutex g_media_lock;
std::condition_variable g_media_ended;  // a start's thread is over
int64_t g_media_start = 0;    // under g_media_lock
int64_t g_media_running = 0;  // under g_media_lock: start threads not yet over

void Media_start_on(std::function<void()> warm_up) {
    int64_t start = 0;
    {
        const std::lock_guard<std::mutex> l(g_media_lock);
        start = ++g_media_start;
        ++g_media_running;
        g_media_ready = false;
    }
    std::thread([warm_up = std::move(warm_up), start] {
        warm_up();
        const std::lock_guard<std::mutex> l(g_media_lock);
        if (g_media_start == start) g_media_ready = true;
        --g_media_running;
        g_media_ended.notify_all();
    }).detach();
}

// One open file: its descriptor's device, its player and output, as a file
// stays open from its first command until "close". The player goes first.
// Opening never waits for the media to load: what is asked meanwhile is kept
// here and carried out once it has.
struct Open_file {
    std::unique_ptr<QIODevice> file;
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
    bool loaded = false;
    bool invalid = false;
    enum class State { none, play, pause, stop } wanted = State::none;  // asked before loading
    qint64 seek_ms = -1;        // asked before loading
    qint64 seek_per10000 = -1;  // a jump by part of the length, until the length is known
    float volume = -1;          // asked before the media back end had started
};

bool Loaded(QMediaPlayer::MediaStatus s) {
    return s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::NoMedia;
}

void Land_part_seek(Open_file& f) {
    const qint64 length = f.player->duration();
    if (f.seek_per10000 < 0 || length <= 0) return;
    f.player->setPosition(length * f.seek_per10000 / 10000);
    f.seek_per10000 = -1;
}

void Carry_out_kept(Open_file& f) {
    if (f.seek_ms >= 0) f.player->setPosition(f.seek_ms);
    f.seek_ms = -1;
    Land_part_seek(f);
    switch (f.wanted) {
        case Open_file::State::play: f.player->play(); break;
        case Open_file::State::pause: f.player->pause(); break;
        case Open_file::State::stop: f.player->stop(); break;
        case Open_file::State::none: break;
    }
    f.wanted = Open_file::State::none;
}

class Sound_qt_backend : public Sound_backend {
public:
    Str Send(std::string_view command) override {
        if (!QCoreApplication::instance()) return Str();
        Mci_parsed c;
        if (!Mci_parse(command, c)) return Str();
        const std::string& verb = c.verb.Text();
        const std::string& name = c.name.Text();
        if (verb == "close") {
            files_.erase(name);
            closed_.insert(name);
            return Str();
        }
        // A closed file stays closed while it is only asked about (a stop asks
        // the position after its close): the answers are those of a file just
        // opened, "" when it can't be read, and no player is made for them.
        if ((verb == "status" || verb == "set") && closed_.contains(name)) {
            if (verb == "set") return Str();  // the time format is always milliseconds
            Open_file asked;
            asked.file = File_device_read(c.name);
            return asked.file ? Keep(asked, verb, c.words) : Str();
        }
        closed_.erase(name);
        Open_file* f = Open(c.name);
        if (!f) return Str();  // a file that can't be opened plays nothing and answers ""
        return f->loaded ? Carry_out(*f, verb, c.words) : Keep(*f, verb, c.words);
    }

    void Tone(uint32_t hz, uint32_t ms) override {
        if (!g_media_ready || !Sound_qt_has_output() || hz == 0 || ms == 0) return;
        QByteArray pcm = Tone_pcm(hz, ms);
        QBuffer buffer(&pcm);
        buffer.open(QIODevice::ReadOnly);
        QAudioSink sink(QMediaDevices::defaultAudioOutput(), Tone_format());
        sink.start(&buffer);
        Wait_ms(static_cast<int>(ms) + 50);  // a beep returns when it has sounded
        sink.stop();
    }

    // No nested loop here: the sink plays on and goes once the tone is over.
    void Tone_start(uint32_t hz, uint32_t ms) override {
        if (!g_media_ready || !Sound_qt_has_output() || hz == 0 || ms == 0) return;
        auto* sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), Tone_format());  // deletes itself below
        auto* buffer = new QBuffer(sink);  // goes with the sink
        buffer->setData(Tone_pcm(hz, ms));
        buffer->open(QIODevice::ReadOnly);
        sink->start(buffer);
        QTimer::singleShot(static_cast<int>(ms) + 50, sink, [sink] {
            sink->stop();
            sink->deleteLater();
        });
    }

private:
    static QAudioFormat Tone_format() {
        QAudioFormat format;
        format.setSampleRate(22050);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }
    // The samples of the generated WAV, without its 44-byte header.
    static QByteArray Tone_pcm(uint32_t hz, uint32_t ms) {
        return QByteArray::fromStdString(Tone_wav_bytes(hz, ms, 22050).substr(44));
    }

    static void Wait_ms(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    Open_file* Open(const Str& name) {
        auto it = files_.find(name.Text());
        if (it != files_.end()) return it->second.invalid ? nullptr : &it->second;
        Open_file opened;
        opened.file = File_device_read(name);  // by descriptor: any bytes in the name
        if (!opened.file) return nullptr;
        Open_file& f = files_.emplace(name.Text(), std::move(opened)).first->second;  // map nodes stay put
        if (!g_media_ready) {
            Wait_for_media();  // commands are kept meanwhile, as while loading
            return &f;
        }
        Make_player(f);
        return f.invalid ? nullptr : &f;
    }

    static void Make_player(Open_file& f) {
        f.output = std::make_unique<QAudioOutput>();
        if (f.volume >= 0) f.output->setVolume(f.volume);
        f.player = std::make_unique<QMediaPlayer>();
        f.player->setAudioOutput(f.output.get());
        QMediaPlayer* p = f.player.get();
        QObject::connect(p, &QMediaPlayer::mediaStatusChanged, p, [&f](QMediaPlayer::MediaStatus s) {
            if (f.loaded || !Loaded(s)) return;
            f.loaded = true;
            f.invalid = s == QMediaPlayer::InvalidMedia;
            if (!f.invalid) Carry_out_kept(f);
        });
        QObject::connect(p, &QMediaPlayer::durationChanged, p, [&f](qint64) {
            if (f.loaded) Land_part_seek(f);
        });
        p->setSourceDevice(f.file.get());
        if (!f.loaded && Loaded(p->mediaStatus())) {
            f.loaded = true;
            f.invalid = p->mediaStatus() == QMediaPlayer::InvalidMedia;
            if (!f.invalid) Carry_out_kept(f);
        }
    }

    // Looks every 20 ms whether the back end has started, then gives the
    // files opened meanwhile their players.
    void Wait_for_media() {
        if (!media_poll_) {
            media_poll_ = std::make_unique<QTimer>();
            media_poll_->setInterval(20);
            QObject::connect(media_poll_.get(), &QTimer::timeout, media_poll_.get(), [this] {
                if (!g_media_ready) return;
                media_poll_->stop();
                for (auto& [name, f] : files_)
                    if (!f.player) Make_player(f);
            });
        }
        if (!media_poll_->isActive()) media_poll_->start();
    }

    static Str Number(qint64 v) { return Str(std::to_string(v)); }

    static qint64 Value_after(const DynAStr& w, const char* word) {
        for (int64_t i = 0; i + 1 < w.Count(); ++i)
            if (w.Get(i) == word) return Text_to_int(w.Get(i + 1).View());
        return -1;
    }
    static bool Per10000(const DynAStr& w) { return w.Count() > 0 && w.Get(w.Count() - 1) == "per10000"; }

    // A command given while the file still loads: its wish is kept.
    static Str Keep(Open_file& f, const std::string& verb, const DynAStr& w) {
        using State = Open_file::State;
        if (verb == "play") {
            const qint64 from = Value_after(w, "from");
            if (from >= 0) f.seek_ms = from;
            f.wanted = State::play;
        } else if (verb == "pause") {
            f.wanted = State::pause;
        } else if (verb == "resume") {
            f.wanted = State::play;
        } else if (verb == "stop") {
            f.wanted = State::stop;
        } else if (verb == "seek") {
            const qint64 to = Value_after(w, "to");
            if (to >= 0 && Per10000(w)) {
                f.seek_per10000 = to;
                f.seek_ms = -1;
            } else if (to >= 0) {
                f.seek_ms = to;
                f.seek_per10000 = -1;
            }
        } else if (verb == "setaudio") {
            if (f.output) return Carry_out(f, verb, w);
            const qint64 v = Value_after(w, "to");
            if (v >= 0) f.volume = static_cast<float>(std::min<qint64>(v, 1000)) / 1000.0f;
        } else if (verb == "status") {
            const Str what = w.Get(0);
            if (what == "position") return Number(f.seek_ms >= 0 ? f.seek_ms : 0);
            if (what == "length") return Str(kSound_loading);
            if (what == "volume") {
                const float v = f.output ? f.output->volume() : f.volume >= 0 ? f.volume : 1.0f;
                return Number(std::lround(v * 1000.0f));
            }
        }
        return Str();
    }

    static Str Carry_out(Open_file& f, const std::string& verb, const DynAStr& w) {
        // "play NAME from N", "seek NAME to N wait", "setaudio NAME volume to N"
        QMediaPlayer& p = *f.player;
        QAudioOutput& out = *f.output;
        const auto value_after = [&w](const char* word) { return Value_after(w, word); };
        if (verb == "play") {
            const qint64 from = value_after("from");
            if (from >= 0) p.setPosition(from);
            p.play();
        } else if (verb == "pause") {
            p.pause();
        } else if (verb == "resume") {
            p.play();
        } else if (verb == "seek") {
            const qint64 to = value_after("to");
            if (to >= 0 && Per10000(w)) {
                f.seek_per10000 = to;
                Land_part_seek(f);
            } else if (to >= 0) {
                p.setPosition(to);
            }
        } else if (verb == "stop") {
            p.stop();
        } else if (verb == "setaudio") {
            const qint64 v = value_after("to");
            if (v >= 0) out.setVolume(static_cast<float>(std::min<qint64>(v, 1000)) / 1000.0f);
        } else if (verb == "status") {
            const Str what = w.Get(0);
            // At the end of the media the position reads 0: that is how a
            // finished track is told from a paused one.
            if (what == "position") return Number(p.mediaStatus() == QMediaPlayer::EndOfMedia ? 0 : p.position());
            if (what == "length") return Number(p.duration());
            if (what == "volume") return Number(std::lround(out.volume() * 1000.0f));
        }
        // "set ... time format milliseconds" and "seek exactly on": positions
        // are always milliseconds and exact here.
        return Str();
    }

    std::map<std::string, Open_file> files_;
    std::set<std::string> closed_;  // closed and not opened again since
    std::unique_ptr<QTimer> media_poll_;  // goes before the players: declared after them
};

}  // namespace

void Sound_qt_install() {
    std::call_once(g_media_started, [] { Media_start_on(Media_back_end_start); });
    Sound_backend_set(std::make_shared<Sound_qt_backend>());
    // The players must go while the application object still exists.
    qAddPostRoutine([] { Sound_backend_set(nullptr); });
}

bool Sound_qt_has_output() {
    if (!QCoreApplication::instance()) return false;
    return !QMediaDevices::audioOutputs().isEmpty();
}

void Sound_qt_start_media_with(std::function<void()> warm_up) { Media_start_on(std::move(warm_up)); }

bool Sound_qt_media_ready() { return g_media_ready; }

bool Sound_qt_wait_media_start(int64_t ms) {
    std::unique_lock<std::mutex> l(g_media_lock);
    return g_media_ended.wait_for(l, std::chrono::milliseconds(ms), [] { return g_media_running == 0; });
}
