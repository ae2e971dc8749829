// The Qt Multimedia sound backend: carries out the media-control strings of
// base/sound.h with one media player per open file, and sounds beeps as
// generated tones. Used on the GUI thread once the application object exists.
#pragma once

// Installs the Qt backend for Sound_file_control and the beeps.
void Sound_qt_install();

// Whether the system offers an audio output device (needs the application
// object; false without it).
bool Sound_qt_has_output();
