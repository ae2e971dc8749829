// The form bridge: the only calls from forms, controls and the window registry
// into the native layer. Everything travels as typed handles (the first
// argument of every routine that takes one), points (doubles), texts and
// counted references; no toolkit type appears here. The routines are grouped
// by concern in the headers below; a caller that needs one concern may include
// only that header.
#pragma once

#include "gui/native/qx9_application.h"
#include "gui/native/qx9_columns.h"
#include "gui/native/qx9_controls.h"
#include "gui/native/qx9_forms.h"

KX_DECLARE(C_QX9_form)

class C_QX9_form : public QX9_object,
                   public Qx9_application,
                   public Qx9_forms,
                   public Qx9_columns,
                   public Qx9_controls {
    KX_CLASS(C_QX9_form)
};
