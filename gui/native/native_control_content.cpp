// What the standard controls hold: check state, text selection, memo lines,
// list and combo items, progress. Qt counts caret and selection positions in
// UTF-16 units; the language side counts characters, so every position is
// converted where it crosses.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBlock>
#include <cmath>

#include "gui/native/native_p.h"
#include "gui/native/qx9_controls.h"

using namespace kx_native;

namespace {

// Reads and changes what the standard controls hold, reached through their handles. As turns a
// handle into the widget of the wanted Qt class or null, so a dead handle or another kind of
// control gives an empty answer or no action. Edits and memos share Plain_text and
// Selection_units, with Chars_before and Units_of converting between characters and UTF-16 units.
// Their text changes run in Program_change, together with a test that compares the text before and
// after. Lists, combos and progress bars are changed directly, with signals blocked where filling
// or deleting would otherwise look like a choice.
template <class W>
W* As(Control_id control) {
    Native_control* e = Find(control);
    return e ? qobject_cast<W*>(e->widget.data()) : nullptr;
}

// Characters in the first `units` UTF-16 units of the text.
int64_t Chars_before(const QString& s, int units) {
    int64_t n = 0;
    for (int i = 0; i < units && i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) ++n;
    return n;
}

// The UTF-16 offset of character `chars` (clamped to the text).
int Units_of(const QString& s, int64_t chars) {
    int i = 0;
    // Steps over a pair in one go: in 'a', a pair, 'b', character 2 starts at unit 3. A high
    // surrogate that ends the text counts as one unit, which keeps the offset within the text.
    for (int64_t n = 0; n < chars && i < s.size(); ++n) i += (s.at(i).isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
    return i;
}

// The selection of an edit or a memo, in UTF-16 units: start and end.
struct Span {
    int start = 0, end = 0;
};

Span Selection_units(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Without a selection selectionStart gives -1, so the caret stands for both ends.
        if (!e->hasSelectedText()) return {e->cursorPosition(), e->cursorPosition()};
        return {e->selectionStart(), e->selectionEnd()};
    }
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        const QTextCursor c = m->textCursor();
        return {c.selectionStart(), c.selectionEnd()};
    }
    return {};
}

QString Plain_text(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    // toPlainText has one '\n' for each block break, so an index into this text is also a position
    // in the document.
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    return QString();
}

Str Selected(Control_id control) {
    return With(control, Str(), [](Native_control& e) {
        const Span s = Selection_units(e.widget);
        QString t = Plain_text(e.widget).mid(s.start, s.end - s.start);
        if (qobject_cast<QPlainTextEdit*>(e.widget.data())) {
            t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            // Comes after the separators were turned into '\n', so that those breaks get their CR
            // too.
            t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        }
        return Text_from_qt(t);
    });
}

void Replace_selection(Control_id control, const Str& text) {
    With(control, [&](Native_control& e) {
        // Kept for the test passed as the second function, which reports a change when the text
        // really differs afterwards.
        const QString before = Plain_text(e.widget);
        Program_change(
            e,
            [&] {
                if (auto* l = qobject_cast<QLineEdit*>(e.widget.data())) {
                    // insert replaces the selection, or adds at the caret when there is none; the
                    // memo's insertText does the same.
                    l->insert(Text_to_qt(text));
                } else if (auto* m = qobject_cast<QPlainTextEdit*>(e.widget.data())) {
                    QString t = Text_to_qt(text);
                    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                    m->textCursor().insertText(t);
                }
            },
            [&] { return e.widget && Plain_text(e.widget) != before; });
    });
}

// A Qt document has one block even when empty, so emptiness is tested first and counts as 0 lines.
// The text "a\n" has two blocks and counts as 2.
int Memo_count(const QPlainTextEdit* m) { return m->document()->isEmpty() ? 0 : m->document()->blockCount(); }

bool In_range(int64_t index, int64_t count) { return index >= 0 && index < count; }

}  // namespace

// ---- Check boxes

bool Qx9_controls::Is_checked(Control_id control) {
    auto* b = As<QCheckBox>(control);
    return b && b->isChecked();
}

// Qt emits toggled just when the state differs, so setting the present state raises no change.
void Qx9_controls::Set_checked(Control_id control, bool checked) {
    // The toggle signal raises the change (a radio group unchecks through it).
    if (auto* b = As<QCheckBox>(control)) Relay([&] { b->setChecked(checked); });
}

// ---- Selection of edits and memos (characters)

Str Qx9_controls::Edit_selected_text(Control_id control) { return Selected(control); }
void Qx9_controls::Edit_replace_selection(Control_id control, const Str& text) { Replace_selection(control, text); }
Str Qx9_controls::Memo_selected_text(Control_id control) { return Selected(control); }
void Qx9_controls::Memo_replace_selection(Control_id control, const Str& text) { Replace_selection(control, text); }

// With nothing selected this is the caret's position.
int64_t Qx9_controls::Selection_start(Control_id control) {
    return With(control, int64_t{0}, [](Native_control& e) {
        return Chars_before(Plain_text(e.widget), Selection_units(e.widget).start);
    });
}

int64_t Qx9_controls::Selection_length(Control_id control) {
    return With(control, int64_t{0}, [](Native_control& e) {
        const QString t = Plain_text(e.widget);
        const Span s = Selection_units(e.widget);
        // Both ends are counted from the start of the text, since the units a character takes
        // vary. A selection of one surrogate pair at units 1 to 3 gives 2 - 1 = 1.
        return Chars_before(t, s.end) - Chars_before(t, s.start);
    });
}

// Negative arguments count as 0, and a range past the end is cut at the end of the text.
void Qx9_controls::Select_text(Control_id control, int64_t start, int64_t length) {
    With(control, [=](Native_control& e) {
        const QString t = Plain_text(e.widget);
        const int a = Units_of(t, std::max<int64_t>(0, start));
        // Start 1 and length 1 in 'a', a pair, 'b' give units 1 and 3, so the whole pair is
        // selected.
        const int b = Units_of(t, std::max<int64_t>(0, start) + std::max<int64_t>(0, length));
        if (auto* l = qobject_cast<QLineEdit*>(e.widget.data())) {
            l->setSelection(a, b - a);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(e.widget.data())) {
            QTextCursor c = m->textCursor();
            c.setPosition(a);
            c.setPosition(b, QTextCursor::KeepAnchor);
            // textCursor returned a copy; the selection takes effect when it is set back.
            m->setTextCursor(c);
        }
    });
}

// ---- Memo lines

Str Qx9_controls::Memo_line(Control_id control, int64_t index) {
    auto* m = As<QPlainTextEdit>(control);
    if (!m || !In_range(index, Memo_count(m))) return Str();
    return Text_from_qt(m->document()->findBlockByNumber(static_cast<int>(index)).text());
}

// Index 0 to count - 1 replaces that line, index equal to count appends one, and others are
// ignored. Text with line breaks in it becomes several lines.
void Qx9_controls::Set_memo_line(Control_id control, int64_t index, const Str& text) {
    Native_control* e = Find(control);
    auto* m = As<QPlainTextEdit>(control);
    // As looks up the same handle, so a widget here means that e is not null either; *e below
    // relies on that.
    if (!m) return;
    const int count = Memo_count(m);
    if (index < 0 || index > count) return;
    QString line = Text_to_qt(text);
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString before = m->toPlainText();
    Program_change(
        *e,
        [&] {
            if (count == 0) {
                // Index 0 is the one index that gets here with an empty memo. Setting the text
                // avoids the blank first line that the append branch would leave.
                m->setPlainText(line);
            } else if (index == count) {
                QTextCursor c(m->document());
                c.movePosition(QTextCursor::End);
                // The break comes first so the text gets a block of its own: "a\nb" with index 2
                // and text "c" becomes "a\nb\nc".
                c.insertText(QStringLiteral("\n") + line);
            } else {
                QTextCursor c(m->document()->findBlockByNumber(static_cast<int>(index)));
                // The selection stops before the block's break, so replacing it leaves the
                // neighbouring lines apart.
                c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                c.insertText(line);
            }
        },
        [&] { return m->toPlainText() != before; });
}

int64_t Qx9_controls::Memo_line_count(Control_id control) {
    auto* m = As<QPlainTextEdit>(control);
    return m ? Memo_count(m) : 0;
}

// ---- List boxes

void Qx9_controls::Clear_list(Control_id control) {
    if (auto* l = As<QListWidget>(control)) l->clear();
}

Str Qx9_controls::List_item(Control_id control, int64_t index) {
    auto* l = As<QListWidget>(control);
    if (!l || !In_range(index, l->count())) return Str();
    return Text_from_qt(l->item(static_cast<int>(index))->text());
}

void Qx9_controls::Set_list_item(Control_id control, int64_t index, const Str& text) {
    auto* l = As<QListWidget>(control);
    if (l && In_range(index, l->count())) l->item(static_cast<int>(index))->setText(Text_to_qt(text));
}

int64_t Qx9_controls::List_count(Control_id control) {
    auto* l = As<QListWidget>(control);
    return l ? l->count() : 0;
}

// Returns the new item's 0-based index, or -1 when the control is not a list.
int64_t Qx9_controls::Add_list_item(Control_id control, const Str& text) {
    auto* l = As<QListWidget>(control);
    if (!l) return -1;
    l->addItem(Text_to_qt(text));
    return l->count() - 1;
}

void Qx9_controls::Delete_list_item(Control_id control, int64_t index) {
    auto* l = As<QListWidget>(control);
    if (!l || !In_range(index, l->count())) return;
    // Taking out an item can move the current row, and the list would signal that as a change.
    const QSignalBlocker block(l);
    // takeItem hands ownership to the caller, so the item has to be deleted here.
    delete l->takeItem(static_cast<int>(index));
}

int64_t Qx9_controls::List_selected_count(Control_id control) {
    auto* l = As<QListWidget>(control);
    return l ? l->selectedItems().size() : 0;
}

// Start with -1 and pass the last result back in: with rows 2 and 5 selected the answers are 2, 5
// and -1. A single-selection list ignores `after` and returns its one selected row again, so such
// a loop does not end there by itself.
int64_t Qx9_controls::Next_selected_item(Control_id control, int64_t after) {
    auto* l = As<QListWidget>(control);
    if (!l) return -1;
    if (l->selectionMode() == QAbstractItemView::SingleSelection) {
        const QList<QListWidgetItem*> s = l->selectedItems();
        return s.isEmpty() ? -1 : l->row(s.front());
    }
    for (int64_t i = std::max<int64_t>(after, -1) + 1; i < l->count(); ++i)
        if (l->item(static_cast<int>(i))->isSelected()) return i;
    return -1;
}

// Raises no Control_selected, because a list is connected through its clicked signal.
void Qx9_controls::Set_list_selected(Control_id control, int64_t index, bool selected) {
    auto* l = As<QListWidget>(control);
    if (l && In_range(index, l->count())) l->item(static_cast<int>(index))->setSelected(selected);
}

// ---- Combo boxes

void Qx9_controls::Set_combo_items(Control_id control, const Str& text) {
    auto* c = As<QComboBox>(control);
    if (!c) return;
    QString t = Text_to_qt(text);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Lone CRs are handled after the pairs; the other way round a CR LF would become two breaks
    // and add an empty item.
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // Splitting an empty text gives one empty string, which this also removes, so an empty text
    // leaves an empty box.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();  // a final break adds no item
    const QSignalBlocker block(c);
    c->clear();
    c->addItems(lines);
    // Qt selects the first item when an empty box is filled; this leaves none chosen.
    c->setCurrentIndex(-1);
}

int64_t Qx9_controls::Combo_count(Control_id control) {
    auto* c = As<QComboBox>(control);
    return c ? c->count() : 0;
}

Str Qx9_controls::Combo_item(Control_id control, int64_t index) {
    auto* c = As<QComboBox>(control);
    if (!c || !In_range(index, c->count())) return Str();
    return Text_from_qt(c->itemText(static_cast<int>(index)));
}

void Qx9_controls::Set_combo_item(Control_id control, int64_t index, const Str& text) {
    auto* c = As<QComboBox>(control);
    if (c && In_range(index, c->count())) c->setItemText(static_cast<int>(index), Text_to_qt(text));
}

// Compares exactly, case included; of equal items the first one is found.
int64_t Qx9_controls::Combo_index_of(Control_id control, const Str& text) {
    auto* c = As<QComboBox>(control);
    if (!c) return -1;
    const QString t = Text_to_qt(text);
    for (int i = 0; i < c->count(); ++i)
        if (c->itemText(i) == t) return i;
    return -1;
}

int64_t Qx9_controls::Combo_add(Control_id control, const Str& text) {
    auto* c = As<QComboBox>(control);
    if (!c) return -1;
    const QSignalBlocker block(c);
    // Read before the item is added, because adding to an empty box moves the index to 0.
    const int keep = c->currentIndex();
    c->addItem(Text_to_qt(text));
    c->setCurrentIndex(keep);  // adding to an empty box must not select the item
    return c->count() - 1;
}

int64_t Qx9_controls::Combo_item_index(Control_id control) {
    auto* c = As<QComboBox>(control);
    return c ? c->currentIndex() : -1;
}

void Qx9_controls::Set_combo_item_index(Control_id control, int64_t index) {
    auto* c = As<QComboBox>(control);
    // -1 is accepted and clears the choice.
    if (!c || index < -1 || index >= c->count()) return;
    {
        const QSignalBlocker block(c);
        c->setCurrentIndex(static_cast<int>(index));
    }
    // As if the user had chosen it.
    Native_control* e = Find(control);
    TQX9Form* f = e->form;
    // Raised even when the index was already the current one.
    Relay([&] { Control_selected(f, control); });
}

// ---- Progress bars

double Qx9_controls::Progress_position(Control_id control) {
    auto* p = As<QProgressBar>(control);
    return p ? p->value() : 0.0;
}

namespace {
int Truncated(double v) {
    // NaN passes through a clamp unchanged, and casting it to int is undefined.
    if (std::isnan(v)) return 0;
    // Rounds towards zero and limits before the cast: 3.9 gives 3, -3.9 gives -3, 1e12 gives
    // 2147483647.
    return static_cast<int>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
}
}  // namespace

void Qx9_controls::Set_progress_position(Control_id control, double value) {
    // QProgressBar ignores a value outside its range, so it is clamped first: 150.7 in a range of
    // 0 to 100 sets 100.
    if (auto* p = As<QProgressBar>(control)) p->setValue(std::clamp(Truncated(value), p->minimum(), p->maximum()));
}

void Qx9_controls::Set_progress_max(Control_id control, double value) {
    // Qt lowers the minimum too when the new maximum is below it. With both at 0 the bar shows a
    // busy state and no position.
    if (auto* p = As<QProgressBar>(control)) p->setMaximum(Truncated(value));
}
