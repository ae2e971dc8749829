// The window-free rules of the main window's previewer choice
// (kestrel_previews.cpp): the extension kinds it tells apart, and the news
// of look-ups answered on mounts that may block.
#pragma once

#include "runtime/str.h"

// Extensions with their dot, compared lower-cased; "" is in no list.
bool Is_image_ext(const Str& ext);
bool Is_video_ext(const Str& ext);
bool Is_audio_ext(const Str& ext);
bool Is_archive_ext(const Str& ext);

// A preview's look at a file (made in a job) has answered since the last call.
bool Preview_lookups_came();
// Tests: a look is still under way.
bool Preview_lookups_pending();
// Tests: the kept answers are dropped (the looks under way still answer).
void Preview_lookups_forget();
