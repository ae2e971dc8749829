// The menu commands that open a dialog or a tool window and apply what the
// user chose. Each answers whether its identifier then goes on to the
// current content.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/settings/config.h"
#include "base/streams/text_file.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "content/colors.h"
#include "draw/colors.h"
#include "preview/preview.h"
#include "tools/about.h"
#include "tools/adjust_hlight.h"
#include "tools/extensions_unfinished_files.h"
#include "mainwin/kestrel.h"
#include "tools/name_session.h"
#include "tools/set_dir_color.h"
#include "tools/setup_colors.h"
#include "panel/directory.h"
#include "preview/preview_config.h"

namespace {

constexpr int64_t kSilver = static_cast<int64_t>(static_cast<int32_t>(0xffc0c0c0u));

// Decimal digits after optional blanks and sign; no digits give 0.
int64_t Text_to_int64(const Str& text) {
    const std::string t = Str_trim(text.View()).Text();
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    return end == t.c_str() ? 0 : static_cast<int64_t>(v);
}

template <class T>
void Drop_previews_of(DynAObj<C_Preview>& list) {
    for (int64_t i = list.Count() - 1; i >= 0; --i)
        if (!Ref_cast<T>(list.Get(i)).Is_null()) list.Delete_range(i, 1);
}

Str Ui(int64_t id) { return Ui_text(id); }

}  // namespace

bool C_Kestrel::Apply_language_file() {
    if (!Language_file_dialog->Execute()) return false;
    const Str chosen = Language_file_dialog->File_name;
    Ref<C_Text_file> text = C_Text_file::Create();
    text->file_name = chosen;
    text->encoding = Text_encoding::UTF8;
    DynAStr lines;
    // An unreadable choice must not replace the installed file with an empty
    // one; the names are taken as they stand ("?" and "*" match nothing).
    // The window reads it only where nothing can hold it: a local file with
    // no link on the way; another is refused, and said so. The one walk opens
    // it, and what follows acts on that: its name in /proc leads to the very
    // file the walk found, never past a folder swapped for a link since.
    const Walked_fd walked(May_block(chosen.View()) ? -1 : Open_no_follow(chosen.Text(), O_PATH));
    if (walked.Kind() != S_IFREG) {
        Report_message(Str("Could not read the language file " + chosen.Text() +
                           " (Kestrel reads it only as a file on a local disk, reached without a link)"));
        return false;
    }
    const File_info_rec info = File_info_at_no_follow(walked.Fd(), std::string());
    text->file_name = Str("/proc/self/fd/" + std::to_string(walked.Fd()));
    const bool loaded = text->Load(lines);
    text->file_name = chosen;
    if (!loaded) {
        Report_message(Str("Could not read the language file " + chosen.Text()));
        return false;
    }
    // Blanks around headers and keys go; a translation keeps the blanks it ends with.
    for (int64_t i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines.Get(i).View();
        lines.Set(i, line.find('=') == std::string_view::npos ? Str_trim(line) : Str_trim_left(line));
    }

    const Str folder = Data_folder_for_window();
    if (folder.Empty()) {
        Report_message(Str("Could not write the language file into " + Data_folder_named().Text() +
                           ": Kestrel's data folder can't be reached without waiting on its disk"));
        return false;
    }
    try {
        Dir_create(folder);
    } catch (const File_io_error&) {
        // Tested just below: without the folder the command ends.
    }
    if (!Dir_exists(folder)) return false;
    const Str target = Str(folder.Text() + (folder.View().ends_with('/') ? "" : "/") + Path_name(chosen).Text());

    if (Entry_exists(target.Text())) {
        const File_info_rec old = File_info(target);
        const Str question = Str(Ui(Ui_id("Kestrel", "Already_exist")).Text() + "\r\n" +
                                 Ui(Ui_id("Kestrel", "Old_modified")).Text() + " " + Date_time_to_text(old.modified).Text() +
                                 " " + Ui(Ui_id("Kestrel", "and_has_size")).Text() + " " +
                                 C_Directory::Size_text(old.size).Text() + ",\r\n" +
                                 Ui(Ui_id("Kestrel", "New_modified")).Text() + " " +
                                 Date_time_to_text(info.modified).Text() + " " +
                                 Ui(Ui_id("Kestrel", "has_size_new")).Text() + " " +
                                 C_Directory::Size_text(info.size).Text());
        if (!Ask_yes_no(question)) return false;
    }
    // The save replaces the installed file whole, or leaves it as it was:
    // nothing goes to the trash first, which a failed write would leave empty-handed.
    text->file_name = target;
    text->encoding = Text_encoding::UTF8;
    text->line_separator = "\r\n";
    if (!text->Save(lines)) {
        Report_message(Str("Could not write " + target.Text()));
        return false;
    }
    return true;
}

bool C_Kestrel::Name_session() {
    KX_HOLD_SELF();
    Ref<C_Name_session> d = Make<C_Name_session>(registry);
    d->Edit_name->Set_text(Session_name);
    const Str answer = d->Run_modal(Ref_of<C_Form>(this));
    const Str typed = d->Edit_name->Text();
    Ref_dispose_now(d);
    if (answer != "OK") return true;
    Session_name = Str_trim(typed.View());
    Set_window_colors(Ref_of(this), kSilver);
    Update_caption();
    Save_settings();
    return true;
}

bool C_Kestrel::Set_image_size_limit() {
    KX_HOLD_SELF();
    Ref<C_Set_max_size_image> d = Make<C_Set_max_size_image>(registry);
    d->Value->Set_text(Int_to_text(Max_image_to_preview));
    const Str answer = d->Run_modal(Ref_of<C_Form>(this));
    const Str typed = d->Value->Text();
    Ref_dispose_now(d);
    if (answer != "OK") return true;
    Max_image_to_preview = Text_to_int64(typed);
    Save_settings();
    // Made under the old limit; the video previewer is an image previewer too.
    Drop_previews_of<C_Preview_image>(Previews);
    Table->Invalidate();
    return true;
}

bool C_Kestrel::Choose_previews() {
    KX_HOLD_SELF();
    Ref<C_Preview_config> d = Make<C_Preview_config>(registry);
    d->Switches = Preview_switches{Preview_texts, Preview_archives, Preview_video, Preview_audio,
                                   Preview_images, Preview_descript_ion, Preview_dir};
    // Every change applies at once: the cache is emptied so each preview is
    // made again under the new switches.
    d->On_apply = [this](const Preview_switches& s) {
        Preview_texts = s.texts;
        Preview_archives = s.archives;
        Preview_video = s.video;
        Preview_audio = s.audio;
        Preview_images = s.images;
        Preview_descript_ion = s.descriptions;
        Preview_dir = s.folders;
        // A player dropped while it plays would play on with nothing left to stop it.
        for (const Ref<C_Preview>& p : Previews) Ref_cast<C_Preview_audio>(p)->Stop();
        Previews.Clear();
        Previews_size = 0;
        Table->Invalidate();
        Table_2->Invalidate();
    };
    d->Run_modal(Ref_of<C_Form>(this));
    Ref_dispose_now(d);
    Save_settings();
    return true;
}

bool C_Kestrel::Choose_dir_color() {
    KX_HOLD_SELF();
    Ref<C_Set_dir_color> d = Make<C_Set_dir_color>(registry);
    Set_dialog_colors(d);
    const Str path = Current_content()->Get_path();
    d->Edit_path->Set_text(path);
    const Str names = kx_colors::Color_names_text();
    d->Combo_colors->Set_items_text(names);
    if (Named_colors.Count() == 0) kx_colors::Append_palette(Named_colors);
    d->Set_palette(Named_colors);
    // Palette index 0 is a colour like any other: it is preselected too; an
    // inherited colour is preselected and OK stores it as the folder's own.
    const int64_t stored = kx_colors::Find_dir_color(path.View());
    if (stored >= 0) d->Combo_colors->Set_item_index(stored);
    const Str answer = d->Run_modal(Ref_of<C_Form>(this));
    // No selection gives -1, which removes a colour the folder has of its own.
    if (answer == "OK") Set_dir_color(d->Check_subdirs->Checked(), d->Combo_colors->Item_index());
    else if (answer == "REMOVE") Set_dir_color(false, -1);
    Ref_dispose_now(d);
    return true;
}

void C_Kestrel::Set_dialog_colors(const Ref<C_Form>& dialog) {
    dialog->Set_colors(Theme_fore_color(Color_value(0xFF000000u)), Theme_back_color(Color_value(0xFFFFFFFFu)));
}

void C_Kestrel::Adjust_highlight() {
    KX_HOLD_SELF();
    Store_time_used = !Store_time_used;
    Ref<C_Adjust_hlight> d = Make<C_Adjust_hlight>(registry);
    d->Main_window = Ref_of(this);
    Set_dialog_colors(d);
    d->Run_modal(Ref_of<C_Form>(this));  // it changed the settings already, whatever closed it
    Ref_dispose_now(d);
    Table->Invalidate();
    Save_settings();
}

void C_Kestrel::Open_color_groups(const Str& initial_extensions) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Ref<C_Setup_colors> d = Make<C_Setup_colors>(registry, Ref_of(this), initial_extensions);
    d->Run_modal(Ref_of<C_Form>(this));  // everything it changes is done when it closes
    Ref_dispose_now(d);
}

bool C_Kestrel::Edit_unfinished_extensions() {
    KX_HOLD_SELF();
    Ref<C_Extensions_unfinished_files> d = Make<C_Extensions_unfinished_files>(registry);
    d->Edit_extensions->Set_text(Unfinished_extensions);
    d->Run_modal(Ref_of<C_Form>(this));  // the edit is taken whatever closes it
    const Str typed = d->Edit_extensions->Text();
    Ref_dispose_now(d);
    Unfinished_extensions = Normalized_unfinished_extensions(typed.View());
    Save_settings();
    return true;
}

bool C_Kestrel::Setup_ffmpeg() {
    Ref<C_Config> c = C_Config::Open_write(Settings_root_name(), false, "FFMPEG");
    if (Ffmpeg_dialog.Is_null()) {
        Ffmpeg_dialog = New_open_file_dialog(Ref_of(this), "FIND_FFMPEG");
        Ffmpeg_dialog->Title = "Select ffmpeg location";
        Ffmpeg_dialog->File_name = "ffmpeg";
        // The stored value names the program; the dialog opens in its folder.
        Ffmpeg_dialog->Initial_folder = Path_dir(c->Read_str("FFMpeg"));
    }
    if (!Ffmpeg_dialog->Execute()) return true;
    c->Write_str("FFMpeg", Ffmpeg_dialog->File_name);
    Drop_previews_of<C_Preview_video>(Previews);
    return true;
}

bool C_Kestrel::Dialog_command(const Str& name) {
    if (name == "APPLY_LANG_FILE") return Apply_language_file();
    if (name == "NAMESESSION") return Name_session();
    if (name == "STORE_TIME") {
        Adjust_highlight();
        return true;
    }
    if (name == "PREVIEW") return Choose_previews();
    if (name == "MAX_SIZE_IMG_TO_PREVIEW") return Set_image_size_limit();
    if (name == "SET_DIR_COLOR") return Choose_dir_color();
    if (name == "HANDLE_UNFINISHED_TORRENT_FILES") return Edit_unfinished_extensions();
    if (name == "SETUP_FFMPEG") return Setup_ffmpeg();
    if (name == "MONITOR_DISK") {
        Open_monitor();
        Save_settings();
        return true;
    }
    if (name == "ABOUT") {
        KX_HOLD_SELF();
        Ref<C_About> d = Make<C_About>(registry, Ref_of(this));
        d->Run_modal(Ref_of<C_Form>(this));
        Ref_dispose_now(d);
        return true;
    }
    return true;
}
