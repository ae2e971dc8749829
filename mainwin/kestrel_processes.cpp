// The main window's holder of the waited and queued programs.
#include "mainwin/kestrel.h"
#include "panel/launch.h"

namespace {
constexpr int64_t kStatus_seconds = 8;
constexpr int64_t kStatus_color = 0xFF0000C0;  // dark red: something did not start as asked
}  // namespace

Ref<C_Process_queue> C_Kestrel::Process_queue() {
    KX_NULL_RETURN(Ref<C_Process_queue>());
    if (!Processes.Is_null()) return Processes;
    Processes = Make<C_Process_queue>();
    const Weak<C_Kestrel> self = Ref_of(this);
    Processes->On_repaint = [self] { self.Lock()->Table->Invalidate(); };
    Processes->On_status = [self](const Str& text) { self.Lock()->Status_message(text, kStatus_seconds, kStatus_color); };
    return Processes;
}
