// The Qt Multimedia sound backend: carries out the media-control strings of
// base/sound.h with one media player per open file, and sounds beeps as
// generated tones. Used on the GUI thread once the application object exists.
#pragma once

#include <cstdint>
#include <functional>

// Installs the Qt backend for Sound_file_control and the beeps, and starts
// the media back end on a thread of its own (once). Files opened before it
// has started keep their commands and get their players when it has; beeps
// are silent until then.
void Sound_qt_install();

// Starts the back end again with `warm_up` in place of its own start (tests
// hold it to see that nothing waits for it).
void Sound_qt_start_media_with(std::function<void()> warm_up);
bool Sound_qt_media_ready();
// Waits at most `ms` for the media back end's start to be over; false when it
// is still going. The program's end waits for it: a process that exits while
// the back end loads its plugins can hang in the loader.
bool Sound_qt_wait_media_start(int64_t ms);

// Whether the system offers an audio output device (needs the application
// object; false without it).
bool Sound_qt_has_output();
