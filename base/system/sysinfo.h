// The machine and the process: platform description, command line, the
// program's own folders, the temporary folder, special folders, environment
// variables, the current folder, the user name and path forms. Nothing here
// raises; a failure answers the empty text.
#pragma once

#include <cstdint>

#include "runtime/str.h"

// Special folders, by the numbers the program passes to Special_folder.
constexpr int32_t kCsidl_desktop = 0x0000;
constexpr int32_t kCsidl_programs = 0x0002;
constexpr int32_t kCsidl_personal = 0x0005;  // documents
constexpr int32_t kCsidl_startup = 0x0007;
constexpr int32_t kCsidl_my_music = 0x000D;
constexpr int32_t kCsidl_my_video = 0x000E;
constexpr int32_t kCsidl_desktop_directory = 0x0010;
constexpr int32_t kCsidl_templates = 0x0015;
constexpr int32_t kCsidl_appdata = 0x001A;
constexpr int32_t kCsidl_local_appdata = 0x001C;
constexpr int32_t kCsidl_internet_cache = 0x0020;
constexpr int32_t kCsidl_common_appdata = 0x0023;
constexpr int32_t kCsidl_my_pictures = 0x0027;
constexpr int32_t kCsidl_profile = 0x0028;  // home
constexpr int32_t kCsidl_common_documents = 0x002E;
// Folders without such a number.
constexpr int32_t kSpecial_downloads = 0x1001;
constexpr int32_t kSpecial_public = 0x1002;

// "Linux;" on every Linux system.
Str Windows_version_tag();
// The running system's name (PRETTY_NAME of /etc/os-release), else "Linux".
Str Windows_version_text();
// This build's tags, each followed by ";", then "Linux(" + system and kernel + ")".
Str Platform_text();
Str Platform_text_lower();
// The tag in Platform_text_lower that names this build's implementation.
constexpr const char* kPlatform_build_tag = "kestrel-qt;";

int64_t Param_count();            // parameters plus the program itself
Str Param_str(int64_t index);     // 0: the program's full path; beyond the last: ""
Str Program_dir();                // ends with "/"
Str Program_file_name();
Str Program_user_data_dir();      // $XDG_DATA_HOME/Kestrel/

// $TMPDIR, else "/tmp"; ends with "/".
Str Temp_dir();
// A folder of this process only (mode 0700), made on first use and removed
// with its content at exit; for files handed to external programs. Ends with "/".
Str Private_temp_dir();

// The folder without a trailing "/", or "" where it has no Linux meaning.
Str Special_folder(int32_t csidl);
// Starts a job that reads user-dirs.dirs, following links as the window
// can't; once it answered, Special_folder takes the folders from it.
void User_dirs_look();
// Whether that look has answered for the user-dirs.dirs of today's settings.
bool User_dirs_answered();
Str Env_var(const Str& name);
void Set_current_dir(const Str& folder);
Str Current_dir();  // ends with "/"
Str User_name();
// Absolute (against the current folder) with "." and ".." resolved by name.
Str Long_path_name(const Str& path);
// Linux keeps no short names: the long form of an existing path, else "".
Str Short_path_name(const Str& path);
void Sleep_ms(int64_t milliseconds);
