/*
 * Pairs each source with the new name at the same index, queues the pairs as one task of the
 * window, and starts the window's timer unless it is paused.
 */
#include "fileops/paste.h"

#include <string>

void Paste_start(Ref<C_Copy_move>& window, const Ref<C_Form>& owner, Copy_mode mode, const DynAStr& sources,
                 const DynAStr& names, const Str& folder, bool overwrite_all, bool skip_temp) {
    // The empty-folder test also protects dir.back() below, which needs at least one character.
    if (sources.Count() == 0 || folder.Empty()) return;
    if (window.Is_null()) {
        window = Make<C_Copy_move>(owner->registry);
        window->Main_window = owner;
        window->Mode = mode;
    }
    window->Skip_temp = skip_temp;
    std::string dir = folder.Text();
    if (dir.back() != '/') dir += '/';
    DynAStr dirs;
    dirs.Append(Str(dir));
    St_copy_move_task__C_Copy_move task;
    task.Overwrite_all = overwrite_all;
    for (int64_t i = 0; i < sources.Count(); ++i) {
        St_copy_move_op__C_Copy_move op;
        op.Source = sources.Get(i);
        op.Target_dir = Str(dir);
        op.Target_dirs = dirs.Clone();
        op.Target_name = names.Get(i);
        op.Weight = 1.0;
        task.Ops.Append(op);
    }
    window->Tasks.Append(task);
    if (!window->Is_visible()) window->Show();
    // A paused window takes the task into its queue but its timer is left as it is.
    if (!window->Paused) window->Timer->Set_enabled(true);
}
