#include "app/program_start.h"
#include "base/basic_types.h"
#include "base/sorting/array.h"
#include "base/sorting/array_int.h"
#include "base/sorting/array_str.h"
#include "base/settings/config.h"
#include "base/streams/file_stream.h"
#include "base/threads/global_var.h"
#include "base/text/list_str.h"
#include "base/text/long_int.h"
#include "base/streams/memory_stream.h"
#include "base/system/process.h"
#include "base/time/random_soft.h"
#include "base/sorting/sorted_files.h"
#include "base/sorting/sorting.h"
#include "base/system/sound.h"
#include "base/streams/stream.h"
#include "base/streams/text_file.h"
#include "base/threads/thread.h"
#include "base/files/tree_dir.h"
#include "draw/bitmap.h"
#include "fileops/delete.h"
#include "tools/adjust_hlight.h"
#include "tools/select_age.h"
#include "tools/set_dir_color.h"
#include "tools/setup_colors.h"
#include "tools/show_tree.h"
#include "monitor/monitor_files_changing.h"
#include "monitor/settings_monitor.h"
#include "monitor/watch_files_change.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "draw/bitmap_direct.h"
#include "draw/bmp.h"
#include "draw/gif.h"
#include "draw/icon.h"
#include "draw/image.h"
#include "draw/jpeg.h"
#include "draw/lzw.h"
#include "draw/pcd.h"
#include "draw/pcx.h"
#include "draw/png.h"
#include "draw/psd.h"
#include "draw/tga.h"
#include "draw/tiff.h"
#include "draw/webp.h"
#include "draw/xpm.h"
#include "draw/paint_lines.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_tree.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "draw/separator.h"
#include "gui/button.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_font.h"
#include "dialogs/dialog_dir.h"
#include "dialogs/dialog_file.h"
#include "dialogs/form_common.h"
#include "dialogs/non_modal_message.h"
#include "dialogs/select_app.h"
#include "dialogs/select_dir.h"
#include "dialogs/show_last_messages.h"
#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/control.h"
#include "gui/date.h"
#include "gui/edit.h"
#include "gui/native/qx9_datepicker.h"
#include "gui/label.h"
#include "gui/listbox.h"
#include "gui/memo.h"
#include "gui/menu.h"
#include "gui/progress.h"
#include "gui/timer.h"
#include "gui/long_operation.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "runtime/object.h"
#include "listing/cached_dir.h"
#include "mainwin/kestrel.h"
#include "content/prototype.h"
#include "listing/path_is_dir.h"
#include "panel/computer.h"
#include "tools/sort_sessions.h"
#include "tools/about.h"
#include "tools/name_session.h"
#include "tools/extensions_unfinished_files.h"
#include "panel/directory.h"
#include "preview/image_load.h"
#include "preview/preview.h"
#include "preview/setup_zip.h"
#include "preview/preview_config.h"
#include "search/find.h"
#include "search/cfile_path.h"
#include "search/options_find.h"
#include "search/sort_find.h"
#include "listing/native_scan_cat.h"
#include "listing/scan_cat.h"
#include "fileops/journal.h"
#include "fileops/journal_writer.h"
#include "fileops/rename.h"
#include "fileops/copy_move.h"
#include "fileops/target.h"

// Every class's Class_init, in the start-up order. Classes join this list as
// they are built; the order matters only where one class's null object refers
// to another, and the list keeps the order of the whole system:
//   C_Kestrel, C_Basic_types, C_Prototype, C_Computer, C_Sort_sessions,
//   C_Cached_dir, C_Setup_colors, C_Run, C_Find, C_Make_dir, C_Delete, C_Target,
//   C_Copy_move, C_Rename, C_Journal, C_Open_by, C_Ask_overwrite, C_Ask_merge,
//   C_Ask_error, C_Journal_writer, C_About, C_Attributes, C_Catalog_to_text,
//   C_Adjust_hlight, C_Preview, C_Preview_dir, C_Preview_image, C_Preview_video,
//   C_Preview_audio, C_Preview_text, C_Select_age, C_Preview_descr, C_Preview_zip,
//   C_Setup_zip, C_Show_tree, C_Set_max_size_image, C_Preview_config,
//   C_Name_session, C_Set_dir_color, C_Path_is_dir, C_Extensions_unfinished_files,
//   C_Directory, C_Search_dupes, C_Global_var, C_Process,
//   C_Monitor_files_changing, C_Show_last_messages, C_Sound, C_Sorting,
//   C_Random_soft, C_Config, C_Screen, C_Long_operation, C_Form, C_Dialog,
//   C_Form_common, C_Dialog_common, C_Menu, C_Control, C_Label, C_Button,
//   C_Checkbox, C_Edit, C_Date, C_Memo, C_Combo, C_Listbox, C_Progress,
//   C_Paintbox, C_Paint_turtle, C_Paint_lines, C_Paint_table, C_Paint_tabs,
//   C_Paint_tree, C_Dialog_file, C_Dialog_dir, C_Timer, C_Separator, C_Canvas,
//   C_Colors, C_Font, C_Bitmap, C_Text_file, C_Stream, C_File_stream,
//   C_Memory_stream, C_Memory_stream_contig, C_List_str, C_Scan_cat, C_QX9_form,
//   C_Sort_find, C_CFile_path, C_Options_find, C_Copy_in_thread, C_Thread,
//   C_Int_value, C_Str_value, C_Select_app, C_Non_modal_message, C_Copy_details,
//   C_Tree_dir, C_Image, C_Preview_image_load, C_Gif, C_WebP, C_Jpeg, C_Bmp, C_Png,
//   C_Change_attributes, C_Sorted_files, C_NATIVE_process, C_Watch_dir,
//   C_Settings_monitor, C_NATIVE_Long_int, C_QX9_datepicker, C_QX9_drawing,
//   C_QX9_file_dialog, C_QX9_dir_dialog, C_QX9_font, C_NATIVE_Scan_cat,
//   C_Array_str, C_Array, C_Additional_collage, C_Icon, C_Pcd, C_Pcx, C_Psd,
//   C_Tga, C_Tiff, C_Xpm, C_Bitmap_direct, C_Lzw, C_Watch_files_change,
//   C_Select_dir, C_Native_arrays_str, C_Array_int, C_Native_arrays_int.
// Records are plain values in C++: their defaults need no start-up step.

void Class_init_all() {
    (void)QX9_object_null();
    C_Kestrel::Class_init();
    C_Basic_types::Class_init();
    C_Prototype::Class_init();
    C_Computer::Class_init();
    C_Sort_sessions::Class_init();
    C_Cached_dir::Class_init();
    C_Setup_colors::Class_init();
    C_Find::Class_init();
    C_Delete::Class_init();
    C_Target::Class_init();
    C_Copy_move::Class_init();
    C_Rename::Class_init();
    C_Journal::Class_init();
    C_Share_list::Class_init();
    C_Journal_writer::Class_init();
    C_About::Class_init();
    C_Adjust_hlight::Class_init();
    C_Preview::Class_init();
    C_Preview_dir::Class_init();
    C_Preview_image::Class_init();
    C_Preview_video::Class_init();
    C_Preview_audio::Class_init();
    C_Preview_text::Class_init();
    C_Select_age::Class_init();
    C_Preview_descr::Class_init();
    C_Preview_zip::Class_init();
    C_Setup_zip::Class_init();
    C_Show_tree::Class_init();
    C_Set_max_size_image::Class_init();
    C_Preview_config::Class_init();
    C_Name_session::Class_init();
    C_Set_dir_color::Class_init();
    C_Path_is_dir::Class_init();
    C_Extensions_unfinished_files::Class_init();
    C_Directory::Class_init();
    C_Global_var::Class_init();
    C_Process::Class_init();
    C_Monitor_files_changing::Class_init();
    C_Show_last_messages::Class_init();
    C_Sound::Class_init();
    C_Sorting::Class_init();
    C_Random_soft::Class_init();
    C_Config::Class_init();
    C_Screen::Class_init();
    C_Long_operation::Class_init();
    C_Form::Class_init();
    C_Dialog::Class_init();
    C_Form_common::Class_init();
    C_Dialog_common::Class_init();
    C_Menu::Class_init();
    C_Control::Class_init();
    C_Label::Class_init();
    C_Button::Class_init();
    C_Checkbox::Class_init();
    C_Edit::Class_init();
    C_Date::Class_init();
    C_Memo::Class_init();
    C_Combo::Class_init();
    C_Listbox::Class_init();
    C_Progress::Class_init();
    C_Paintbox::Class_init();
    C_Paint_turtle::Class_init();
    C_Paint_lines::Class_init();
    C_Paint_table::Class_init();
    C_Paint_tabs::Class_init();
    C_Paint_tree::Class_init();
    C_Dialog_file::Class_init();
    C_Dialog_dir::Class_init();
    C_Timer::Class_init();
    C_Separator::Class_init();
    C_Canvas::Class_init();
    C_Colors::Class_init();
    C_Font::Class_init();
    C_Bitmap::Class_init();
    C_Text_file::Class_init();
    C_Stream::Class_init();
    C_File_stream::Class_init();
    C_Memory_stream::Class_init();
    C_Memory_stream_contig::Class_init();
    C_List_str::Class_init();
    C_Scan_cat::Class_init();
    C_QX9_form::Class_init();
    C_Sort_find::Class_init();
    C_CFile_path::Class_init();
    C_Options_find::Class_init();
    C_QX9_datepicker::Class_init();
    C_Thread::Class_init();
    C_Int_value::Class_init();
    C_Str_value::Class_init();
    C_Select_app::Class_init();
    C_Non_modal_message::Class_init();
    C_Tree_dir::Class_init();
    C_Image::Class_init();
    C_Preview_image_load::Class_init();
    C_Gif::Class_init();
    C_WebP::Class_init();
    C_Jpeg::Class_init();
    C_Bmp::Class_init();
    C_Png::Class_init();
    C_Sorted_files::Class_init();
    C_NATIVE_process::Class_init();
    C_Watch_dir::Class_init();
    C_Settings_monitor::Class_init();
    C_NATIVE_Long_int::Class_init();
    C_QX9_drawing::Class_init();
    C_QX9_font::Class_init();
    C_NATIVE_Scan_cat::Class_init();
    C_Array_str::Class_init();
    C_Array::Class_init();
    C_Icon::Class_init();
    C_Pcd::Class_init();
    C_Pcx::Class_init();
    C_Psd::Class_init();
    C_Tga::Class_init();
    C_Tiff::Class_init();
    C_Xpm::Class_init();
    C_Bitmap_direct::Class_init();
    C_Lzw::Class_init();
    C_Watch_files_change::Class_init();
    C_Select_dir::Class_init();
    C_Native_arrays_str::Class_init();
    C_Array_int::Class_init();
    C_Native_arrays_int::Class_init();
}
