/*
 * Keeps the current keys and texts in two parallel arrays, filled from the built-in defaults on
 * first use. Callers turn a section and key into an index, then read by index. The search runs
 * over the built-in keys, not the loaded ones, so a load can change wording without moving an
 * entry.
 */
#include "base/text/ui_texts.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"

#include <string>
#include <vector>

#include "base/text/ui_text_ids.h"

namespace {

struct Ui_table {
    std::vector<Str> keys, texts;
    Str language_dir;
    bool flag = false;

    Ui_table() {
        keys.reserve(kUi_text_count);
        texts.reserve(kUi_text_count);
        for (const auto& e : kUi_defaults) {
            keys.emplace_back(e.key);
            texts.emplace_back(e.text);
        }
    }
};

Ui_table& Table() {
    static Ui_table table;
    return table;
}

// Gives the by-reference getters something lasting to return for a bad index.
const Str& Empty() {
    static const Str empty;
    return empty;
}

}  // namespace

// The arrays are not resized after construction, so the reference stays valid, but a later load
// changes what it reads.
const Str& Ui_text(int64_t index) {
    if (index < 0 || index >= kUi_text_count) return Empty();
    return Table().texts[static_cast<size_t>(index)];
}

const Str& Ui_key(int64_t index) {
    if (index < 0 || index >= kUi_text_count) return Empty();
    return Table().keys[static_cast<size_t>(index)];
}

int64_t Ui_text_index(std::string_view section, std::string_view key) { return Ui_find(section, key); }

// An unknown key gives -1, which the index overload turns into the empty text.
const Str& Ui_text(std::string_view section, std::string_view key) { return Ui_text(Ui_find(section, key)); }

void Ui_texts_dump(DynAStr& lines) {
    lines.Clear();
    const Ui_table& t = Table();
    for (size_t i = 0; i < t.keys.size(); ++i) {
        const Str& key = t.keys[i];
        const Str& text = t.texts[i];
        // Text is tested first, so a section line that was loaded with a text is written as
        // key=text.
        if (!text.Empty())
            lines.Append(key + "=" + text);
        else if (key.View().starts_with("["))
            lines.Append(key);
        else
            lines.Append("[" + key + "]");
    }
}

void Ui_texts_load(const DynAStr& keys, const DynAStr& texts) {
    Ui_table& t = Table();
    // With 10 texts, entries 10 to 861 keep their present values; with 900, the last 38 are
    // ignored.
    const int64_t n = texts.Count() < kUi_text_count ? texts.Count() : kUi_text_count;
    for (int64_t i = 0; i < n; ++i) {
        t.keys[static_cast<size_t>(i)] = keys.Get(i);
        t.texts[static_cast<size_t>(i)] = texts.Get(i);
    }
}

void Ui_language_set_dir(std::string_view folder) { Table().language_dir = Str(folder); }
Str Ui_language_dir() { return Table().language_dir; }
bool Ui_texts_flag() { return Table().flag; }
void Ui_texts_set_flag(bool flag) { Table().flag = flag; }

// The folder as the window may touch it ("" when it may not: built-in texts).
Str Ui_texts_user_dir() { return Data_folder_for_window(); }
