// Popup menus described as text: one item per line ("name,flags:caption",
// "-", "(" and ")" around a submenu), parsed into a QMenu owned by the form's
// hidden menu panel; the chosen item's name reaches the form's menu event.
// Items that wait for an answer (a job's) are written hidden or disabled and
// offered when the form's menu poll names them.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "gui/native/native_p.h"
#include "gui/native/qx9_forms.h"

using namespace kx_native;

namespace {

bool Is_blank_byte(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Is_blank_byte(s.front())) s.remove_prefix(1);
    while (!s.empty() && Is_blank_byte(s.back())) s.remove_suffix(1);
    return s;
}

// The hidden panel that owns the form's popup menu and the names of its items.
class TMenuPanel : public QWidget {
public:
    explicit TMenuPanel(QWidget* parent) : QWidget(parent), menu(new QMenu(this)) {}
    QMenu* menu;                   // owned by the panel
    std::vector<Str> names;        // every item parsed, in parsing order
    std::vector<QAction*> items;   // in parsing order; each action's data is its index
    Str chosen_name;
};

struct Menu_line {
    Str name;
    Str caption;
    bool disabled = false;
    bool checked = false;
    bool hidden = false;
};

Menu_line Split_line(std::string_view line) {
    Menu_line m;
    std::string_view name = line, caption = line;
    if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        name = line.substr(0, colon);
        caption = line.substr(colon + 1);
        while (!caption.empty() && Is_blank_byte(caption.front())) caption.remove_prefix(1);
    }
    name = Trim(name);
    if (const size_t comma = name.find(','); comma != std::string_view::npos) {
        std::string flags(name.substr(comma));
        for (char& c : flags) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m.disabled = flags.find(",d") != std::string::npos;
        m.checked = flags.find(",c") != std::string::npos;
        m.hidden = flags.find(",h") != std::string::npos;
        name = Trim(name.substr(0, comma));
    }
    m.name = Str(name);
    m.caption = Str(caption);
    return m;
}

// The caption shown as written: "&" would mark a mnemonic in Qt.
QString Shown_caption(const Str& caption) {
    QString t = Text_to_qt(caption);
    t.replace(QLatin1Char('&'), QLatin1String("&&"));
    return t;
}

// Parses one level from lines[i] on into `menu`; answers the number of items
// made. Stops after a ")" (leaving i past it) or at the end of the lines.
int Parse_level(TMenuPanel& p, QMenu* menu, const std::vector<std::string_view>& lines, size_t& i, bool& ended) {
    int made = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i++];
        if (line == ")") {
            ended = true;
            return made;
        }
        const Menu_line m = Split_line(line);
        QAction* a = nullptr;
        if (m.name.View() == "-" && m.caption.View() == "-") {
            a = menu->addSeparator();
        } else {
            a = menu->addAction(Shown_caption(m.caption));
        }
        p.names.push_back(m.name);
        p.items.push_back(a);
        a->setData(static_cast<qlonglong>(p.names.size() - 1));
        ++made;
        if (m.disabled) a->setEnabled(false);
        if (m.hidden) a->setVisible(false);
        if (m.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (i < lines.size() && lines[i] == "(") {
            ++i;
            auto* sub = new QMenu(menu);  // owned by the parent menu
            bool sub_ended = false;
            const int n = Parse_level(p, sub, lines, i, sub_ended);
            a->setMenu(sub);
            if (n == 0) a->setEnabled(false);
        }
    }
    return made;
}

std::vector<std::string_view> Menu_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t at = text.find("\r\n", from);
        const std::string_view line = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!Trim(line).empty()) lines.push_back(line);
        if (at == std::string_view::npos) break;
        from = at + 2;
    }
    return lines;
}

// How often the open menu asks its form for items to offer.
constexpr int kMenu_poll_ms = 50;

// Asks the form which items to offer now, and offers them.
void Poll_menu(TQX9Form* f, const QPointer<TMenuPanel>& panel) {
    if (!panel) return;
    Str names;
    Form_callback(f, [&] {
        if (Native_form_client* c = f->Client()) names = c->Native_menu_poll();
    });
    if (names.Empty() || !panel) return;  // the poll's work may have closed the form
    TMenuPanel& p = *panel;
    for (const std::string_view line : Menu_lines(names.View())) {
        const std::string_view name = Trim(line);
        for (size_t i = 0; i < p.names.size(); ++i) {
            if (p.names[i].View() != name || !p.items[i]) continue;
            p.items[i]->setVisible(true);
            p.items[i]->setEnabled(true);
        }
    }
}

// The menu event: the chosen item's name is the form's menu text while On_menu runs.
void Menu_chosen(TQX9Form* f, const Str& name) {
    Native_form_client* c = f->Client();
    if (!c) return;
    c->Native_set_menu_name(name);
    try {
        const Event_outcome r = Raise(f, kEv_menu, Ref<QX9_object>());
        if (r.Form_gone()) return;
    } catch (...) {
        if (Native_form_client* still = f->Client()) still->Native_set_menu_name(Str());
        throw;
    }
    if (Native_form_client* still = f->Client()) still->Native_set_menu_name(Str());
}

}  // namespace

void Qx9_forms::Popup_menu(Form_id form, const Str& menu_text) {
    TQX9Form* f = Find(form);
    if (!f) return;
    const std::vector<std::string_view> lines = Menu_lines(menu_text.View());
    Native_form_client* c = f->Client();
    if (!c) return;
    QPointer<TQX9Form> alive = f;
    c->Native_begin_update();
    try {
        delete f->menu_panel.data();
        QWidget* parent = Find(f->current_column);
        auto* p = new TMenuPanel(parent ? parent : static_cast<QWidget*>(f));  // owned by its column
        p->setGeometry(0, 0, 0, 0);
        p->hide();
        f->menu_panel = p;
        size_t i = 0;
        bool ended = false;
        Parse_level(*p, p->menu, lines, i, ended);
        const QPoint at = f->mapToGlobal(QPoint(Px(f->event_x), Px(f->event_y)));
        QPointer<TMenuPanel> panel = p;
        QPointer<QAction> chosen;
        QObject::connect(p->menu, &QMenu::triggered, p, [&chosen](QAction* a) { chosen = a; });
        // A highlighted item is told to the form (the Copy-to targets light up their tabs).
        QList<QMenu*> menus = p->menu->findChildren<QMenu*>();
        menus.prepend(p->menu);
        for (QMenu* m : menus)
            QObject::connect(m, &QMenu::hovered, p, [f, panel](QAction* a) {
                if (!panel || !a) return;
                const int64_t index = a->data().toLongLong();
                if (index < 0 || index >= static_cast<int64_t>(panel->names.size())) return;
                const Str name = panel->names[static_cast<size_t>(index)];
                Form_callback(f, [&] {
                    if (Native_form_client* c = f->Client()) c->Native_menu_hovered(name);
                });
            });
        // An answer that is in already shows with the menu; later ones while it is open.
        Poll_menu(f, panel);
        if (panel) {
            auto* poll = new QTimer(p);  // owned by the panel
            QObject::connect(poll, &QTimer::timeout, p, [f, panel] { Poll_menu(f, panel); });
            poll->start(kMenu_poll_ms);
            Relay([&] { p->menu->exec(at); });
            if (panel) poll->stop();
        }
        if (alive && panel && chosen) {
            const int64_t index = chosen->data().toLongLong();
            if (index >= 0 && index < static_cast<int64_t>(panel->names.size())) {
                panel->chosen_name = panel->names[static_cast<size_t>(index)];
                const Str name = panel->chosen_name;
                Relay([&] { Form_callback(f, [&] { Menu_chosen(f, name); }); });
            }
        }
    } catch (...) {
        if (alive && f->Client() == c) c->Native_end_update();
        throw;
    }
    if (alive && f->Client() == c) c->Native_end_update();
}
