#include "gui/native/sound_qt.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaPlayer>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "base/system/sound.h"
#include "gui/native/file_device.h"

namespace {

constexpr int kLoad_wait_ms = 3000;

// One open file: its descriptor's device, its player and output, as a file
// stays open from its first command until "close". The player goes first.
struct Open_file {
    std::unique_ptr<QFile> file;
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
};

bool Loaded(QMediaPlayer::MediaStatus s) {
    return s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::NoMedia;
}

class Sound_qt_backend : public Sound_backend {
public:
    Str Send(std::string_view command) override {
        if (!QCoreApplication::instance()) return Str();
        Mci_parsed c;
        if (!Mci_parse(command, c)) return Str();
        const std::string& verb = c.verb.Text();
        if (verb == "close") {
            files_.erase(c.name.Text());
            return Str();
        }
        Open_file* f = Open(c.name);
        if (!f) return Str();  // a file that can't be opened plays nothing and answers ""
        return Carry_out(*f->player, *f->output, verb, c.words);
    }

    void Tone(uint32_t hz, uint32_t ms) override {
        if (!Sound_qt_has_output() || hz == 0 || ms == 0) return;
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
        if (!Sound_qt_has_output() || hz == 0 || ms == 0) return;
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
        if (it != files_.end()) return &it->second;
        Open_file f;
        f.file = File_device_read(name);  // by descriptor: any bytes in the name
        if (!f.file) return nullptr;
        f.output = std::make_unique<QAudioOutput>();
        f.player = std::make_unique<QMediaPlayer>();
        f.player->setAudioOutput(f.output.get());
        f.player->setSourceDevice(f.file.get());
        Wait_loaded(*f.player);
        if (f.player->mediaStatus() == QMediaPlayer::InvalidMedia) return nullptr;
        return &files_.emplace(name.Text(), std::move(f)).first->second;
    }

    // Commands answer at once (a status right after opening asks the length),
    // so opening waits until the media has loaded or failed.
    static void Wait_loaded(QMediaPlayer& p) {
        if (Loaded(p.mediaStatus())) return;
        QEventLoop loop;
        QObject::connect(&p, &QMediaPlayer::mediaStatusChanged, &loop, [&loop](QMediaPlayer::MediaStatus s) {
            if (Loaded(s)) loop.quit();
        });
        QTimer::singleShot(kLoad_wait_ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static Str Number(qint64 v) { return Str(std::to_string(v)); }

    static Str Carry_out(QMediaPlayer& p, QAudioOutput& out, const std::string& verb, const DynAStr& w) {
        // "play NAME from N", "seek NAME to N wait", "setaudio NAME volume to N"
        const auto value_after = [&w](const char* word) -> qint64 {
            for (int64_t i = 0; i + 1 < w.Count(); ++i)
                if (w.Get(i) == word) return Text_to_int(w.Get(i + 1).View());
            return -1;
        };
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
            if (to >= 0) p.setPosition(to);
        } else if (verb == "stop") {
            p.stop();
        } else if (verb == "setaudio") {
            const qint64 v = value_after("to");
            if (v >= 0) out.setVolume(static_cast<float>(std::min<qint64>(v, 1000)) / 1000.0f);
        } else if (verb == "status") {
            const Str what = w.Get(0);
            if (what == "position") return Number(p.position());
            if (what == "length") return Number(p.duration());
            if (what == "volume") return Number(std::lround(out.volume() * 1000.0f));
        }
        // "set ... time format milliseconds" and "seek exactly on": positions
        // are always milliseconds and exact here.
        return Str();
    }

    std::map<std::string, Open_file> files_;
};

}  // namespace

void Sound_qt_install() {
    Sound_backend_set(std::make_shared<Sound_qt_backend>());
    // The players must go while the application object still exists.
    qAddPostRoutine([] { Sound_backend_set(nullptr); });
}

bool Sound_qt_has_output() {
    if (!QCoreApplication::instance()) return false;
    return !QMediaDevices::audioOutputs().isEmpty();
}
