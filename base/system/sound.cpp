/*
 * Turns sound operations into media-control command strings for one process-wide backend, and
 * builds WAV bytes for tones. Sound_file_control quotes the path and picks the operations,
 * Mci_command composes their strings, and Send delivers them; replies come back as text and are
 * parsed into numbers. Whether a jump plays on is remembered between calls in g_play_after_seek,
 * so that flag has to be set before Seek_step runs. Mci_parse undoes the quoting of Mci_name for
 * whoever receives a command.
 */
#include "base/system/sound.h"

#include <cmath>
#include <mutex>

#include "runtime/exceptions.h"

KX_DEFINE(C_Sound)

namespace {

// Guards only the pointer, not the calls made on the backend.
std::mutex g_backend_lock;
std::shared_ptr<Sound_backend> g_backend;

// Set by play and seek-and-play, cleared by pause: whether a jump plays on.
// Only the GUI thread drives sound files.
bool g_play_after_seek = false;

Str Send(const std::string& command) {
    // The copied pointer keeps the backend alive through the call even if another thread replaces
    // it, and no lock is held while it works.
    const std::shared_ptr<Sound_backend> b = Sound_backend_get();
    return b ? b->Send(command) : Str();
}

std::string Num(int32_t v) { return std::to_string(v); }

Str Status_position_length(const std::string& n) {
    // Set before asking, so that both numbers are in the unit that jumps use.
    Send("set " + n + " time format milliseconds");
    const Str position = Send("status " + n + " position");
    const Str length = Send("status " + n + " length");
    return position + ";" + length;
}

Str Resume_or_jump(const std::string& n, int32_t value) {
    // Zero is a real target, the start of the file; only negative values mean a plain resume.
    if (value < 0) {
        Send("resume " + n);
        return Str();
    }
    Send("set " + n + " time format milliseconds");
    Send("set " + n + " seek exactly on");
    Send("seek " + n + " to " + Num(value) + " wait");
    Send("play " + n + " from " + Num(value));
    return Str();
}

Str Volume(const std::string& n, int32_t value) {
    // Read before the change, since the answer is the earlier volume.
    const Str before = Send("status " + n + " volume");
    if (value >= 0) Send("setaudio " + n + " volume to " + Num(value));
    return before;
}

// The two numbers of a "position;length" answer.
void Split_answer(const Str& answer, int32_t& position, int32_t& length) {
    const std::string_view a = answer.View();
    const size_t semi = a.find(';');
    position = Text_to_int(a.substr(0, semi));
    length = semi == std::string_view::npos ? 0 : Text_to_int(a.substr(semi + 1));
}

bool Still_loading(const Str& answer) {
    const std::string_view a = answer.View();
    // The size test in front guarantees a character before the word, so this index cannot fall
    // below zero.
    return a.size() > kSound_loading.size() && a.ends_with(kSound_loading) &&
           a[a.size() - kSound_loading.size() - 1] == ';';
}

// Jumps to x percent of the length; plays on when the flag says so.
void Seek_step(const Str& name, double x) {
    int32_t position = 0, length = 0;
    const Str answer = Mci_command(name, 4, 0);
    if (Still_loading(answer)) {
        // The length is not known yet: the backend lands the jump once it is.
        Mci_command(name, 1, 0);
        // Percent becomes ten-thousandths, so 12.5 is sent as 1250.
        Send("seek " + name.Text() + " to " + Num(Real_to_int(x * 100.0)) + " per10000");
        if (g_play_after_seek) Send("play " + name.Text());
        return;
    }
    Split_answer(answer, position, length);
    // Without a length a percentage has no position, so the sound is left as it was.
    if (length <= 0) return;
    Mci_command(name, 1, 0);
    // At 25 percent of 60000 ms this passes 15000, which operation 2 takes as a jump because it is
    // not negative.
    if (g_play_after_seek) Mci_command(name, 2, Real_to_int(x / 100.0 * length));
}

void Put_le(std::string& s, uint32_t v, int bytes) {
    // Lowest byte first, as WAV wants it: 22050 (hex 5622) in four bytes is 22 56 00 00.
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool Needs_quotes(std::string_view path) {
    // An empty path is quoted too, otherwise the name would vanish and the next word would be
    // taken for it.
    return path.empty() || path.find_first_of(" !\"\\\t") != std::string_view::npos;
}

// One token of a command: a quoted name (with \" and \\) or a plain word.
std::string Next_token(std::string_view s, size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::string t;
    if (i < s.size() && s[i] == '"') {
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the name.
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            t += s[i];
        }
        // Steps over the closing quote. If that is missing, the index ends one past the text,
        // which the comparisons with the size tolerate.
        ++i;
        return t;
    }
    while (i < s.size() && s[i] != ' ') t += s[i++];
    return t;
}

}  // namespace

std::shared_ptr<Sound_backend> Sound_backend_set(std::shared_ptr<Sound_backend> backend) {
    std::lock_guard<std::mutex> l(g_backend_lock);
    // The old backend leaves through the return value, so its destructor never runs under the
    // lock.
    std::swap(g_backend, backend);
    return backend;
}

std::shared_ptr<Sound_backend> Sound_backend_get() {
    std::lock_guard<std::mutex> l(g_backend_lock);
    return g_backend;
}

Str Mci_name(std::string_view path) {
    if (!Needs_quotes(path)) return Str(path);
    std::string q = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    q += '"';
    return Str(std::move(q));
}

bool Mci_parse(std::string_view command, Mci_parsed& out) {
    size_t i = 0;
    out.verb = Str(Next_token(command, i));
    out.name = Str(Next_token(command, i));
    out.words = DynAStr();
    while (i < command.size()) {
        std::string w = Next_token(command, i);
        if (!w.empty()) out.words.Append(Str(std::move(w)));
    }
    // The output is filled in even when this answers false; a quoted empty name also counts as
    // missing.
    return !out.verb.Empty() && !out.name.Empty();
}

Str Mci_command(const Str& name, int32_t operation, int32_t value) {
    if (name.Empty()) return Str();
    // The name goes into the commands as it is, so callers must already have put it through
    // Mci_name.
    const std::string& n = name.Text();
    switch (operation) {
        case 0:
            Send("play " + n + (value >= 0 ? " from " + Num(value) : std::string()));
            return Str();
        case 1:
            Send("pause " + n + " wait");
            return Str();
        case 2:
            return Resume_or_jump(n, value);
        case 3:
            Send("stop " + n);
            Send("close " + n);
            return Str();
        case 4:
        case 5:
            return Status_position_length(n);
        case 6:
            return Volume(n, value);
        default:
            return Str();
    }
}

double Sound_file_control(const Str& path, int32_t mode, double x) {
    // Quoting keeps blanks and "!" in a name, so no short form is needed.
    const Str name = path.Empty() ? Str() : Mci_name(path.View());
    int32_t position = 0, length = 0;
    switch (mode) {
        case 0:
            Mci_command(name, 0, -1);
            g_play_after_seek = true;
            if (x >= 0) Seek_step(name, x);
            return 0;
        case 1:
            Mci_command(name, 1, -1);
            // Cleared before the jump, so that Seek_step does not start the sound again.
            g_play_after_seek = false;
            if (x >= 0) Seek_step(name, x);
            return 0;
        case 2:
            // Unlike modes 0 and 1, zero does not jump here but resumes.
            if (x > 0) {
                g_play_after_seek = true;
                Seek_step(name, x);
            } else {
                Mci_command(name, 2, -1);
            }
            return 0;
        case 3:
            Mci_command(name, 3, -1);
            return 0;
        case 4: {
            const Str answer = Mci_command(name, 4, 0);
            // NaN keeps "not known yet" apart from a true position of 0 percent.
            if (Still_loading(answer)) return Real_nan();
            Split_answer(answer, position, length);
            return Real_div(static_cast<double>(position) * 100.0, static_cast<double>(length));
        }
        case 5:
            Split_answer(Mci_command(name, 5, 0), position, length);
            return length;
        case 6: {
            // Percent to the backend's scale: 50 gives 500 and 120 is capped at 1000, while -1
            // gives -10, which only reads.
            int32_t v = Real_to_int(x * 10.0);
            if (v > 1000) v = 1000;
            return Text_to_int(Mci_command(name, 6, v).View());
        }
        default:
            return 0;
    }
}

void Beep_tone(int64_t frequency, int64_t duration) {
    const std::shared_ptr<Sound_backend> b = Sound_backend_get();
    if (b) b->Tone(static_cast<uint32_t>(frequency), static_cast<uint32_t>(duration));
}

void Beep_default() { Beep_tone(500, 500); }

void Beep_default_no_wait() {
    const std::shared_ptr<Sound_backend> b = Sound_backend_get();
    if (b) b->Tone_start(500, 500);
}

void Beep_tone_no_wait(int64_t frequency, int64_t duration) {
    const std::shared_ptr<Sound_backend> b = Sound_backend_get();
    // Negative values are stopped here because the unsigned cast would turn them into enormous
    // ones.
    if (b && frequency > 0 && duration > 0) b->Tone_start(static_cast<uint32_t>(frequency), static_cast<uint32_t>(duration));
}

std::string Tone_wav_bytes(uint32_t hz, uint32_t ms, uint32_t rate) {
    // The product needs 64 bits: at 22050 Hz it passes the 32-bit range after about 195 seconds.
    // 500 ms gives 11025 samples.
    const uint32_t samples = static_cast<uint32_t>(uint64_t{rate} * ms / 1000);
    const uint32_t data = samples * 2;
    std::string w;
    w.reserve(44 + data);
    w += "RIFF";
    // The size field leaves out itself and the tag before it: 44 header bytes less 8.
    Put_le(w, 36 + data, 4);
    w += "WAVEfmt ";
    Put_le(w, 16, 4);         // format block size
    Put_le(w, 1, 2);          // PCM
    Put_le(w, 1, 2);          // mono
    Put_le(w, rate, 4);       // samples per second
    Put_le(w, rate * 2, 4);   // bytes per second
    Put_le(w, 2, 2);          // block align
    Put_le(w, 16, 2);         // bits per sample
    w += "data";
    Put_le(w, data, 4);
    // At 22050 Hz this is 110 samples; the minimum of 1 avoids a division by zero at rates below
    // 200.
    const uint32_t fade = std::max<uint32_t>(1, rate / 200);  // 5 ms
    for (uint32_t i = 0; i < samples; ++i) {
        // Rises from 0 over the first samples and falls again over the last; taking the minimum
        // also covers tones too short for two full fades.
        const double edge = std::min({1.0, double(i) / fade, double(samples - i) / fade});
        const double v = std::sin(2.0 * M_PI * hz * i / rate) * 0.3 * edge;
        // Going through the signed type first keeps negative samples in two's complement, so -1 is
        // stored as FF FF.
        Put_le(w, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))), 2);
    }
    return w;
}

void C_Sound::Beep() { Beep_default(); }
void C_Sound::Beep_no_wait() { Beep_default_no_wait(); }
// The leading :: selects the free function; without it the method would call itself forever.
void C_Sound::Beep_tone(int64_t frequency, int64_t duration) { ::Beep_tone(frequency, duration); }
// The -1 means no jump: playing starts without a seek.
void C_Sound::Play_file(const Str& path) { Sound_file_control(path, 0, -1); }
void C_Sound::Stop_file(const Str& path) { Sound_file_control(path, 3, -1); }
