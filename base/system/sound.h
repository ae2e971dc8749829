// Sound: beeps and media-control command strings. The strings that drive a
// sound file ("play NAME from 1000", "status NAME length" ...) go to one
// installed backend, which carries them out: the Qt Multimedia backend in the
// program, a recording stand-in in tests. With no backend nothing sounds and
// every answer is "".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

// What a backend answers to "status NAME length" while the file still loads:
// opening never waits, so a slow disk stalls nothing. Commands given meanwhile
// are kept and carried out once it has loaded; "seek NAME to N per10000" jumps
// to N ten-thousandths of the length once the length is known. A file closed
// stays closed while it is only asked about ("status", "set"): it answers as
// a file just opened would (position 0, length "loading"); a command that acts
// on it opens it again.
inline constexpr std::string_view kSound_loading = "loading";

class Sound_backend {
public:
    virtual ~Sound_backend() = default;
    // Carries out one command string; answers its reply ("" when it has none).
    virtual Str Send(std::string_view command) = 0;
    // Sounds a tone of the frequency for the duration, and returns after it.
    virtual void Tone(uint32_t hz, uint32_t ms) = 0;
    // Starts the tone and returns at once, for callers that must not wait
    // (a window that beeps from its timer). A backend that can only wait waits.
    virtual void Tone_start(uint32_t hz, uint32_t ms) { Tone(hz, ms); }
};

// Installs the backend (empty: none) and answers the one it replaces.
std::shared_ptr<Sound_backend> Sound_backend_set(std::shared_ptr<Sound_backend> backend);
std::shared_ptr<Sound_backend> Sound_backend_get();

// The name by which commands know a file: the path itself, or, when it holds
// a blank, "!", a double quote or a backslash (or is empty), the path in
// double quotes with \" and \\ for its quotes and backslashes.
Str Mci_name(std::string_view path);

// A command string taken apart: its verb, the file name (quotes removed) and
// the remaining words.
struct Mci_parsed {
    Str verb;
    Str name;
    DynAStr words;
};
bool Mci_parse(std::string_view command, Mci_parsed& out);

// Composes and sends the command strings of one operation (0 play, 1 pause,
// 2 resume or seek-and-play, 3 stop and close, 4 and 5 position and length,
// 6 volume); answers "position;length" for 4 and 5, the volume before any
// change for 6, "" otherwise. An empty name or another operation sends nothing.
Str Mci_command(const Str& name, int32_t operation, int32_t value);

// Drives a sound file by mode: 0 play (x >= 0: then jump to x percent),
// 1 pause (x >= 0: then jump), 2 resume (x > 0: jump to x percent and play),
// 3 stop and close, 4 position in percent of the length, 5 length in ms,
// 6 volume (x * 10, at most 1000; below 0 only reads) answering the earlier
// volume. The result is 0 for the other modes. While the file loads, 4
// answers NaN (not known yet) and 5 answers 0.
double Sound_file_control(const Str& path, int32_t mode, double x);

void Beep_default();
void Beep_tone(int64_t frequency, int64_t duration);
// The default beep (500 Hz for 500 ms), started without waiting for it.
void Beep_default_no_wait();
// A tone of the pitch and length, started without waiting for it.
void Beep_tone_no_wait(int64_t frequency, int64_t duration);

// A WAV file (16-bit mono PCM) holding a sine tone, with short fades so that
// it starts and ends without a click.
std::string Tone_wav_bytes(uint32_t hz, uint32_t ms, uint32_t sample_rate = 22050);

KX_DECLARE(C_Sound)

class C_Sound : public QX9_object {
    KX_CLASS(C_Sound)
public:
    static void Beep();
    // The same beep without waiting for it to sound.
    static void Beep_no_wait();
    static void Beep_tone(int64_t frequency, int64_t duration);
    static void Play_file(const Str& path);
    static void Stop_file(const Str& path);
};
