// The copy window's problems: the prompts that ask them (one shown at a time
// per prompt, without a modal loop, while the copy goes on) and the answers
// that put their operations back at the front of the list.

#include <string_view>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "draw/bitmap.h"
#include "fileops/ask_merge_error.h"
#include "fileops/ask_overwrite.h"
#include "fileops/copy_move.h"
#include "fileops/prompt_host.h"
#include "panel/panel_host.h"

namespace {

const Str& Problem_text(std::string_view key) { return Ui_text(std::string_view("Copy_move_operations"), key); }

// The kinds whose path line names the destination too.
bool Names_destination(uint8_t kind) {
    return kind == CANNOT_CREATE_DIR || kind == DIR_EXISTS || kind == FILE_EXISTS || kind == COULD_NOT_WRITE ||
           kind == NO_SPACE_ON_DISK;
}

// Two target folders on one volume: the mount each reaches, by the mount
// table (no folder is asked: a link there may lead onto a mount that hangs).
// Two mounts of one device count as two: the problem is then asked again.
bool Same_volume(const Str& a, const Str& b) {
    if (a == b) return true;
    const Str x = Mount_point_of(a.View());
    return !x.Empty() && x == Mount_point_of(b.View());
}

// The image types a preview shows only when the picture layer reads them.
bool Unreadable_image(const Str& path) {
    static constexpr std::string_view kExts[] = {".bmp", ".jpg", ".jpeg", ".ico", ".cur",
                                                 ".ani", ".tif", ".tga", ".psd", ".pcx"};
    const Str ext = Path_ext(path);
    for (std::string_view e : kExts)
        if (ext.View() == e) return !Image_extension_supported(ext);
    return false;
}

int64_t Index_of_problem(const DynARec<St_problem__C_Copy_move>& list, int64_t id) {
    if (id == 0) return -1;
    for (int64_t i = 0; i < list.Count(); ++i)
        if (list.Get(i).Id == id) return i;
    return -1;
}

}  // namespace

bool C_Copy_move::Is_under_source_folder(const Str& source, const Str& folder) {
    std::string_view s = source.View();
    if (s.ends_with("/")) s.remove_suffix(1);
    const size_t cut = s.rfind('/');
    const std::string own = std::string(cut == std::string_view::npos ? std::string_view() : s.substr(0, cut)) + "/";
    std::string dest = folder.Text();
    if (!dest.ends_with("/")) dest += "/";
    return dest.starts_with(own);
}

bool C_Copy_move::Uses_prompts() { return Host_handle<Prompt_host>(Main_window)->Keeps_prompts(); }

Ref<C_Form> C_Copy_move::Prompt(int slot, bool make) {
    auto host = Host_handle<Prompt_host>(Main_window);
    Ref<C_Form> p = host->Copy_prompt(slot);
    if (!p.Is_null() || !make) return p;
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    if (slot == kPrompt_merge) {
        Ref<C_Ask_merge> m = Make<C_Ask_merge>(registry);
        m->Main_window = Main_window;
        m->Caller = self;
        p = m;
    } else if (slot == kPrompt_error) {
        Ref<C_Ask_error> e = Make<C_Ask_error>(registry);
        e->Main_window = Main_window;
        e->Caller = self;
        p = e;
    } else {
        Ref<C_Ask_overwrite> o = Make<C_Ask_overwrite>(registry);
        o->Main_window = Main_window;
        o->Caller = self;
        // Beside this window, clear of its progress lines.
        o->Set_position(0, Left() + Height() / 2, Top() + Width() / 3);
        p = o;
    }
    host->Keep_copy_prompt(slot, p);
    return p;
}

// Answers are the prompts' own: one left from an earlier task (a CANCEL, a
// silent preset) must never answer a problem of this one.
void C_Copy_move::Clear_prompts(bool hide) {
    if (!Uses_prompts()) return;
    for (int slot = 0; slot < kPrompt_slots; ++slot) {
        const Ref<C_Form> p = Prompt(slot, false);
        if (p.Is_null()) continue;
        if (slot == kPrompt_merge)
            Ref_cast<C_Ask_merge>(p)->Preset_answer(Str());
        else if (slot == kPrompt_error)
            Ref_cast<C_Ask_error>(p)->Preset_answer(Str());
        else
            Ref_cast<C_Ask_overwrite>(p)->Preset_answer(Str());
        if (hide && p->Is_visible()) p->Hide();
        shown_problem_[slot] = 0;
    }
}

void C_Copy_move::Set_silent(bool on) {
    KX_NULL_RETURN();
    Silent = on;
    Clear_prompts(on);
    if (!on || !Uses_prompts()) return;
    for (int slot : {kPrompt_overwrite, kPrompt_overwrite_empty})
        Ref_cast<C_Ask_overwrite>(Prompt(slot, false))->Preset_answer(Str("RenameSource"));
    Ref_cast<C_Ask_merge>(Prompt(kPrompt_merge, false))->Preset_answer(Str("MERGE"));
    Ref_cast<C_Ask_error>(Prompt(kPrompt_error, false))->Preset_answer(Str("SKIP"));
}

// The operation of a problem back in the list at `at`, to be carried out
// with `answer` (its other fields as they were, the target name too). A
// file's size not known yet is the batch job's to find.
void C_Copy_move::Requeue(int64_t at, const St_problem__C_Copy_move& p, Copy_answer answer) {
    St_copy_move_op__C_Copy_move op = p.Op;
    op.Started = op.Counted = false;
    op.Answer = answer;
    op.Id = next_id_++;
    Operations.Insert(at, op);
    if (Skipped > 0) --Skipped;  // counted as skipped when it met the problem
}

// ---- Settling

void C_Copy_move::Settle_answered_problems() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Paused || Cancel_requested || !Uses_prompts()) return;
    for (int slot : {kPrompt_overwrite, kPrompt_overwrite_empty})
        if (!Settle_file_prompt(slot)) return;
    if (!Settle_folder_prompt()) return;
    Settle_error_prompt();
}

// Each block answers false when its answer cancelled the task.
bool C_Copy_move::Settle_file_prompt(int slot) {
    if (File_conflicts.Count() == 0) return true;
    if (Silent) {
        if (slot != kPrompt_overwrite) return true;
        for (int64_t i = 0; i < File_conflicts.Count(); ++i) Requeue(i, File_conflicts.Get(i), Copy_answer::Overwrite);
        File_conflicts.Clear();
        return true;
    }
    const Ref<C_Ask_overwrite> prompt = Ref_cast<C_Ask_overwrite>(Prompt(slot, false));
    if (prompt.Is_null()) return true;
    const Copy_answer answer = Copy_answer_from_name(prompt->Answer_text.View());
    if (answer == Copy_answer::None) return true;
    last_answer_ = answer;
    const bool for_all = prompt->For_all_checked();
    if (for_all) {
        // The other prompt's problem goes with the rest.
        for (int other : {kPrompt_overwrite, kPrompt_overwrite_empty}) {
            const Ref<C_Form> o = Prompt(other, false);
            if (!o.Is_null() && o->Is_visible() && other != slot) o->Hide();
            if (other != slot) shown_problem_[other] = 0;
        }
    }
    prompt->Preset_answer(Str());
    if (prompt->Is_visible()) prompt->Hide();
    return Settle_conflict_list(File_conflicts, slot, answer, for_all, Answer_all_files);
}

bool C_Copy_move::Settle_folder_prompt() {
    if (Folder_conflicts.Count() == 0) return true;
    if (Silent) {
        for (int64_t i = 0; i < Folder_conflicts.Count(); ++i) Requeue(i, Folder_conflicts.Get(i), Copy_answer::Merge);
        Folder_conflicts.Clear();
        return true;
    }
    const Ref<C_Ask_merge> prompt = Ref_cast<C_Ask_merge>(Prompt(kPrompt_merge, false));
    if (prompt.Is_null()) return true;
    const Copy_answer answer = Copy_answer_from_name(prompt->Answer_text.View());
    if (answer == Copy_answer::None) return true;
    prompt->Preset_answer(Str());
    if (prompt->Is_visible()) prompt->Hide();
    return Settle_conflict_list(Folder_conflicts, kPrompt_merge, answer, prompt->For_all_checked(), Answer_all_dirs);
}

// The answer of a conflict prompt: the problem it showed, or with "for all"
// every problem of the list (and later ones, through `answer_all`), back at
// the front in list order; SKIP drops them, CANCEL cancels the task.
bool C_Copy_move::Settle_conflict_list(DynARec<St_problem__C_Copy_move>& list, int slot, Copy_answer answer,
                                       bool for_all, Copy_answer& answer_all) {
    const int64_t shown = shown_problem_[slot];
    shown_problem_[slot] = 0;
    if (answer == Copy_answer::Cancel) {
        Cancel_requested = true;
        return false;
    }
    const bool drop = answer == Copy_answer::Skip;
    if (for_all) {
        answer_all = answer;
        for (int64_t i = 0; i < list.Count(); ++i)
            if (!drop) Requeue(i, list.Get(i), answer);
        list.Clear();
        return true;
    }
    const int64_t i = Index_of_problem(list, shown);
    if (i < 0) return true;
    const St_problem__C_Copy_move p = list.Get(i);
    list.Delete_range(i, 1);
    if (!drop) Requeue(0, p, answer);
    return true;
}

bool C_Copy_move::Settle_error_prompt() {
    if (Errors.Count() == 0) return true;
    if (Silent) {
        Errors.Clear();  // skipped
        return true;
    }
    // Those whose cause was answered before go back unasked.
    int64_t again = 0;
    for (int64_t k = 0; k < Errors.Count(); ++k) {
        const St_problem__C_Copy_move e = Errors.Get(k);
        if (e.Answer_again == Copy_answer::None) continue;
        Errors.Delete_range(k--, 1);
        if (Carry_out_error_answer(again, e, e.Answer_again)) ++again;
    }
    if (Errors.Count() == 0) return true;
    const Ref<C_Ask_error> prompt = Ref_cast<C_Ask_error>(Prompt(kPrompt_error, false));
    if (prompt.Is_null()) return true;
    const Copy_answer answer = Copy_answer_from_name(prompt->Answer_text.View());
    if (answer == Copy_answer::None) return true;
    prompt->Preset_answer(Str());
    if (prompt->Is_visible()) prompt->Hide();
    const int64_t shown = shown_problem_[kPrompt_error];
    shown_problem_[kPrompt_error] = 0;
    if (answer == Copy_answer::Cancel) {
        Cancel_requested = true;
        return false;
    }
    const int64_t i = Index_of_problem(Errors, shown);
    if (i < 0) return true;
    const St_problem__C_Copy_move p = Errors.Get(i);
    if (p.Kind != NO_SPACE_ON_DISK && p.Kind != CANNOT_CREATE_DIR) {
        Errors.Delete_range(i, 1);
        Carry_out_error_answer(0, p, answer);
        return true;
    }
    // The same cause for the same target: every such problem takes this
    // answer now, in the order they came, and those still to come take it too.
    const Str where = p.Kind == NO_SPACE_ON_DISK || p.Target.Empty() ? p.Op.Target_dir : p.Target;
    std::vector<St_problem__C_Copy_move> same;
    for (int64_t k = 0; k < Errors.Count(); ++k) {
        const St_problem__C_Copy_move e = Errors.Get(k);
        if (e.Id != p.Id && !Same_cause(e, p.Kind, where)) continue;
        same.push_back(e);
        Errors.Delete_range(k--, 1);
    }
    int64_t at = 0;
    for (const St_problem__C_Copy_move& e : same)
        if (Carry_out_error_answer(at, e, answer)) ++at;
    // A retry asks again if it fails again; a skip or an ignore is the answer for the task.
    if (answer != Copy_answer::Retry) cause_answers_.push_back({p.Kind, where, answer});
    return true;
}

bool C_Copy_move::Carry_out_error_answer(int64_t at, const St_problem__C_Copy_move& p, Copy_answer answer) {
    // "IGNORE" goes past a check; any other error can't be ignored, only
    // skipped (trying the same write again at once would only fail again).
    if (answer == Copy_answer::Skip || (answer == Copy_answer::Ignore && !p.Ignore_goes_on)) return false;
    Requeue(at, p, answer);
    return true;
}

bool C_Copy_move::Same_cause(const St_problem__C_Copy_move& p, uint8_t kind, const Str& where) {
    if (p.Kind != kind) return false;
    if (kind == NO_SPACE_ON_DISK) return Same_volume(p.Op.Target_dir, where);
    // A folder that can't be made, or one below it.
    std::string folder = where.Text(), target = (p.Target.Empty() ? p.Op.Target_dir : p.Target).Text();
    if (!folder.ends_with('/')) folder += '/';
    if (!target.ends_with('/')) target += '/';
    return target.starts_with(folder);
}

bool C_Copy_move::Settle_by_earlier_answer(St_problem__C_Copy_move& p) {
    for (const Cause_answer& c : cause_answers_) {
        if (!Same_cause(p, c.kind, c.where)) continue;
        if (c.answer == Copy_answer::Skip || (c.answer == Copy_answer::Ignore && !p.Ignore_goes_on)) {
            Host_handle<Prompt_host>(Main_window)
                ->Log_report(Str("ERROR ") + p.Message + " " + p.Op.Source + " (" + Copy_answer_name(c.answer) + ")");
            return true;
        }
        p.Answer_again = c.answer;
        p.Asked = true;
        return false;
    }
    return false;
}

// ---- Asking

void C_Copy_move::Ask_problems() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Silent || Cancel_requested || !Uses_prompts()) return;
    Settle_by_answers_for_all();
    Ask_file_conflicts();
    Ask_folder_conflicts();
    Ask_errors();
}

void C_Copy_move::Settle_by_answers_for_all() {
    // Up to three batches go to the job ahead of its work: their conflicts
    // may come back after the answer.
    if (Answer_all_files != Copy_answer::None && File_conflicts.Count() > 0)
        (void)Settle_conflict_list(File_conflicts, kPrompt_overwrite, Answer_all_files, true, Answer_all_files);
    if (Answer_all_dirs != Copy_answer::None && Folder_conflicts.Count() > 0)
        (void)Settle_conflict_list(Folder_conflicts, kPrompt_merge, Answer_all_dirs, true, Answer_all_dirs);
}

void C_Copy_move::Ask_file_conflicts() {
    auto host = Host_handle<Prompt_host>(Main_window);
    const bool move = Mode == Copy_mode::Move;
    for (int64_t i = 0; i < File_conflicts.Count(); ++i) {
        St_problem__C_Copy_move p = File_conflicts.Get(i);
        const int slot = p.Kind == REPLACE_BY_0SIZE_FILE ? kPrompt_overwrite_empty : kPrompt_overwrite;
        if (p.Asked) continue;
        const Ref<C_Form> existing = Prompt(slot, false);
        if (!existing.Is_null() && existing->Is_visible()) continue;
        if (move && Is_under_source_folder(p.Op.Source, p.Op.Target_dir)) {
            // Not asked: an error without Retry instead, and the conflict leaves its list.
            St_problem__C_Copy_move e;
            e.Op = p.Op;
            e.Kind = CANNOT_MOVE;
            e.Message = slot == kPrompt_overwrite ? Problem_text("MoveSame1")
                                                  : Str("Moving to the same directory is not possible");
            e.Target = p.Target;
            e.No_retry = true;
            Errors.Append(e);
            File_conflicts.Delete_range(i--, 1);
            continue;
        }
        const Ref<C_Ask_overwrite> prompt = Ref_cast<C_Ask_overwrite>(Prompt(slot, true));
        if (p.Id == 0) p.Id = next_problem_id_++;
        p.Asked = true;
        File_conflicts.Set(i, p);
        shown_problem_[slot] = p.Id;
        const Str path_line =
            p.Op.Source + (slot == kPrompt_overwrite ? Str(", ") + Problem_text("DestPathIs") + ": "
                                                     : Str(", destination path is: ")) +
            p.Op.Target_dir;
        prompt->Set_message(p.Message);
        prompt->Set_path_text(path_line);
        prompt->Conflict_kind = p.Kind;
        prompt->Source_path = Unreadable_image(p.Op.Source) ? Str() : p.Op.Source;
        // The existing file itself, as the copy met it.
        prompt->Target_path = !p.Target.Empty() ? p.Target : p.Op.Target_dir + Path_name(p.Op.Source);
        prompt->Target_under_source = Is_under_source_folder(p.Op.Source, p.Op.Target_dir);
        host->Log_report(p.Message + " " + path_line);
        prompt->Show();
        prompt->Update_controls();
    }
}

void C_Copy_move::Ask_folder_conflicts() {
    const Ref<C_Form> existing = Prompt(kPrompt_merge, false);
    if (!existing.Is_null() && existing->Is_visible()) return;
    for (int64_t i = 0; i < Folder_conflicts.Count(); ++i) {
        St_problem__C_Copy_move p = Folder_conflicts.Get(i);
        if (p.Asked) continue;
        const Ref<C_Ask_merge> prompt = Ref_cast<C_Ask_merge>(Prompt(kPrompt_merge, true));
        if (p.Id == 0) p.Id = next_problem_id_++;
        p.Asked = true;
        Folder_conflicts.Set(i, p);
        shown_problem_[kPrompt_merge] = p.Id;
        const Str message = p.Message + " [" + p.Op.Target_dir + "]";
        prompt->Set_message(message);
        prompt->Set_path_text(p.Op.Source);
        Host_handle<Prompt_host>(Main_window)->Log_report(message + " " + p.Op.Source);
        prompt->Show();
        return;
    }
}

void C_Copy_move::Ask_errors() {
    const Ref<C_Form> existing = Prompt(kPrompt_error, false);
    if (!existing.Is_null() && existing->Is_visible()) return;
    for (int64_t i = 0; i < Errors.Count(); ++i) {
        St_problem__C_Copy_move p = Errors.Get(i);
        if (p.Asked) continue;
        if (p.Id == 0) {
            p.Id = next_problem_id_++;
            Errors.Set(i, p);
        }
        // A folder that could not be made may have been made meanwhile (by
        // another operation): then there is nothing to ask. A job looks, on
        // the folder's lane; the problem is asked once it has answered. On
        // a mount that may block it is asked at once, as the look may hang.
        if (p.Kind == CANNOT_CREATE_DIR && !p.Target.Empty() && !May_block(p.Target.View())) {
            Job<bool>& look = made_looks_[p.Id];
            if (look.Is_null()) {
                const std::string folder = p.Target.Text();
                look = Job<bool>::Start(Job_lane_of_path(folder), [folder](Job_context<bool>& c) {
                    c.Post(Dir_exists(Str(folder)));
                });
            }
            if (!look.Is_ended()) return;  // asked in order: the next tick looks again
            bool made = false;
            for (Job_result<bool>& r : look.Take_all()) made = r.value;
            made_looks_.erase(p.Id);
            if (made) {
                Errors.Delete_range(i--, 1);
                continue;
            }
        }
        const Ref<C_Ask_error> prompt = Ref_cast<C_Ask_error>(Prompt(kPrompt_error, true));
        p.Asked = true;
        Errors.Set(i, p);
        shown_problem_[kPrompt_error] = p.Id;
        prompt->Error_kind = p.Kind;
        prompt->Destination_text = p.Op.Target_dir;
        prompt->No_retry = p.No_retry;
        const Str path_line = Names_destination(p.Kind) ? p.Op.Target_dir : p.Op.Source;
        prompt->Set_path_text(path_line);
        prompt->Set_message(p.Message);
        Host_handle<Prompt_host>(Main_window)->Log_report(Str("ERROR ") + p.Message + " " + path_line);
        prompt->Show();
        prompt->Update_controls();
        return;
    }
}
