// The clipboard's text and file lists. A file list is written in the desktop
// formats that file managers share: text/uri-list, x-special/gnome-copied-files
// ("copy" or "cut" on its first line) and application/x-kde-cutselection;
// reading accepts any of them. Names travel as percent-encoded file: URIs, so
// every byte of a name comes back unchanged, whatever its length.
// The calls need the application object; without it they read nothing and
// write nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

Str Clipboard_get_text();
void Clipboard_set_text(const Str& text);
bool Clipboard_has_files();
// Empties `files`, then appends the clipboard's file names in order; true when
// the list was cut (to be moved when pasted).
bool Clipboard_get_files(DynAStr& files);
// Replaces the clipboard's contents by a list of the files, cut or copied.
void Clipboard_set_files(const DynAStr& files, bool cut);
// Counts the clipboard's changes (by anyone) since its first call, which starts
// watching. Painting and mouse code compare it instead of reading the
// clipboard: on X11 a read waits on the program that owns the clipboard.
int64_t Clipboard_change_count();
// The clipboard's file list as last seen: read once when watching starts and
// again on every change, never at the call.
DynAStr Clipboard_files_seen();

Str Clipboard_get_text_native();
void Clipboard_set_text_native(const Str& text);
bool Clipboard_has_files_native();
bool Clipboard_get_files_native(DynAStr& files);
void Clipboard_set_files_native(const DynAStr& files, bool cut);

// The formats' own rules, usable without a clipboard.
// A path as a file: URI ("/a b" -> "file:///a%20b").
Str File_uri_from_path(std::string_view path);
// The path of a local file: URI (host empty or "localhost", or "file:/path"
// without one), "" for any other, for one whose path decodes to a NUL byte
// and for one with an escaped "/" (%2F).
Str File_uri_to_path(std::string_view uri);
// The file paths of a URI list, in order: lines split at CR LF or LF, comment
// lines ("#") and URIs that are not local files skipped.
DynAStr Uri_list_paths(std::string_view list);
