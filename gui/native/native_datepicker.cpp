/*
 * Puts a Qt date-time editor into a form's column and exchanges its value with the program as a
 * double of milliseconds counted from 30 December 1899. Creation enters the widget in the control
 * table and returns a handle. The other routines resolve that handle first; if it leads to no
 * date-time editor, they return 0 or empty text, or do nothing.
 */
#include <QDateTimeEdit>
#include <QLocale>
#include <cmath>

#include "gui/native/native_p.h"
#include "gui/native/qx9_columns.h"
#include "gui/native/qx9_datepicker.h"

KX_DEFINE(C_QX9_datepicker)

using namespace kx_native;

namespace {

const QDate kEpoch(1899, 12, 30);

// Floor keeps the remainder non-negative before the epoch: -1 ms gives day -1 and rest 86399999,
// which is 29 December 1899 23:59:59.999. Truncation would land on the wrong day. NaN and
// infinities become the epoch itself.
QDateTime From_ms(double ms) {
    if (!std::isfinite(ms)) ms = 0;
    const double days = std::floor(ms / 86400000.0);
    const double rest = ms - days * 86400000.0;
    return QDateTime(kEpoch.addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(static_cast<int>(rest)));
}

double To_ms(const QDateTime& t) {
    // 1 January 1900 06:00 is 2 days plus 21600000 ms, so 194400000.
    return static_cast<double>(kEpoch.daysTo(t.date())) * 86400000.0 + t.time().msecsSinceStartOfDay();
}

QDateTimeEdit* Picker(Control_id h) {
    Native_control* e = Find(h);
    return e ? qobject_cast<QDateTimeEdit*>(e->widget.data()) : nullptr;
}

}  // namespace

Control_id C_QX9_datepicker::Create_picker(Form_id form, const Ref<QX9_object>& control) {
    return With(form, Control_id(), [&](TQX9Form& f) {
        TQX9Column* col = Find(f.current_column);
        // A current column that is missing or belongs to another form is not used; a new one is
        // created instead.
        if (!col || col->form != &f) col = Find(Qx9_columns::Create_column(form, 0, Column_id(), 0, 0));
        if (!col) return Control_id();
        // A date-time editor showing the date only: the picker keeps a time of day set by the program.
        auto* d = new QDateTimeEdit(col);  // owned by its column
        d->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        d->setCalendarPopup(true);
        d->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
        d->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        d->resize(120, d->sizeHint().height());
        auto* e = new Native_control();  // owned by the control table until destroyed
        e->widget = d;
        e->control = control;
        e->form = &f;
        e->column = Id_of(col);
        // The handle must exist before the signal is connected, because the lambda captures it.
        // The initial date was set earlier, so it reports no change.
        const Control_id h(Controls().Allocate(e));
        d->setProperty("kx_control", static_cast<qlonglong>(h.Value()));
        d->installEventFilter(&f);
        Connect_to_form(&f, d, &QDateTimeEdit::dateTimeChanged, [f = &f, h] { Control_changed(f, h); });
        col->controls.push_back(h);
        Relay([&] {
            d->show();
            Layout_column_now(col);
        });
        return h;
    });
}

double C_QX9_datepicker::Date(Control_id picker) {
    QDateTimeEdit* d = Picker(picker);
    return d ? To_ms(d->dateTime()) : 0.0;
}

void C_QX9_datepicker::Set_date(Control_id picker, double ms) {
    QDateTimeEdit* d = Picker(picker);
    if (!d) return;
    const QSignalBlocker block(d);  // the program's date is no user change
    d->setDateTime(From_ms(ms));
}

Str C_QX9_datepicker::Date_text(Control_id picker) {
    QDateTimeEdit* d = Picker(picker);
    return d ? Text_from_qt(QLocale().toString(d->date(), QLocale::ShortFormat)) : Str();
}
