#include "search/find_archives.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/files/walker.h"
#include "base/system/os_calls.h"
#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "runtime/exceptions.h"
#include "search/find_archive_members.h"

namespace {

// A listing longer than this is no listing we read (10,000 members of 7-Zip's
// technical listing take about 5 MB).
constexpr int64_t kListing_max_bytes = int64_t{32} << 20;

// Set on the window's thread, read by the search's workers.
struct Installed {
    std::atomic<Find_extract_vector> extract{nullptr};
    std::atomic<Find_archiver_settings> settings{nullptr};
    std::atomic<int64_t> members{Find_archive_budget{}.members};
    std::atomic<int64_t> bytes{Find_archive_budget{}.bytes};
};
Installed& Setup() {
    static Installed s;
    return s;
}

// What is left of the budget of the archive being searched on this thread.
struct Budget {
    int64_t members = 0;
    int64_t bytes = 0;
    bool exhausted = false;
};
thread_local Budget* t_budget = nullptr;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string Name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// The name without its last extension.
std::string Without_ext(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
std::string Ext_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Lower(name.substr(dot + 1));
}
std::string Before_blank(const std::string& s) { return s.substr(0, s.find(' ')); }

// The extraction folder's name: the archive's name without its extension,
// up to its first blank, without trailing dots.
std::string Folder_base(const std::string& archive) {
    std::string base = Before_blank(Without_ext(Name_of(archive)));
    while (!base.empty() && base.back() == '.') base.pop_back();
    return base;
}

// "zip", "7z", "rar", or an office document's extension; a volume
// "data.zip.001" is of the type before ".001".
std::string Archive_type(const std::string& archive) {
    const std::string name = Name_of(archive);
    const std::string t = Ext_of(name);
    return t == "001" ? Ext_of(Without_ext(name)) : t;
}

// An office document's copy: "report.docx" as "report.zip", "My report.docx" as "MyDOCX.zip".
std::string Office_copy_name(const std::string& archive) {
    std::string name = Name_of(archive);
    if (name.find(' ') != std::string::npos) name = Before_blank(name) + "DOCX";
    name = Without_ext(name);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name + ".zip";
}

std::string Program_name(const std::string& program) { return Lower(Name_of(program)); }

// The program that lists the members, and how its listing reads.
struct Lister {
    std::string program;
    std::vector<std::string> args;
    Member_listing kind = Member_listing::seven_zip;
};
Lister Lister_of(const std::string& program, const std::string& source) {
    const std::string name = Program_name(program);
    if (name == "unzip") return {program, {"-Z", source}, Member_listing::zipinfo};
    if (name == "unrar" || name == "rar") return {program, {"lt", "-p-", source}, Member_listing::unrar};
    if (name == "unar") {
        // lsar lies beside unar.
        const size_t slash = program.rfind('/');
        const std::string lsar = slash == std::string::npos ? "lsar" : program.substr(0, slash + 1) + "lsar";
        return {lsar, {"-j", source}, Member_listing::lsar_json};
    }
    // 7-Zip, and anything configured in its place.
    return {program, {"l", "-slt", "-y", "-p", source}, Member_listing::seven_zip};
}

enum class Run_end { done, stopped, over, not_started };

// Runs the program and waits for it, polling: Stop ends it, and so does
// `over` (asked every 50 ms). `code` is its exit code.
template <class Over>
Run_end Run_polled(const std::string& program, const std::vector<std::string>& args, const std::string& out_file,
            const Find_tests& tests, Over over, int32_t& code) {
    DynAStr arguments;
    for (const std::string& a : args) arguments.Append(Str(a));
    Process_start_options options;
    options.new_session = true;  // no terminal for a password question to wait at
    options.stdout_file = Str(out_file);
    Ref<C_Process> p = C_Process::Start_with(Str(program), arguments, options);
    if (p->process_id == 0) return Run_end::not_started;
    Run_end end = Run_end::done;
    auto last_check = std::chrono::steady_clock::now();
    int pause_ms = 1;
    while (!p->Is_finished()) {
        if (end == Run_end::done) {
            const auto now = std::chrono::steady_clock::now();
            if (tests.Stop_requested()) end = Run_end::stopped;
            else if (now - last_check >= std::chrono::milliseconds(50)) {
                last_check = now;
                if (over()) end = Run_end::over;
            }
            if (end != Run_end::done) p->Terminate();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        pause_ms = std::min(pause_ms * 2, 20);
    }
    code = p->Exit_code();
    return end;
}

// The entries under a folder and the bytes of its files (no link followed).
struct Weight {
    int64_t entries = 0;
    int64_t bytes = 0;
};
Weight Weigh(const std::string& folder) {
    Weight w;
    kx_files::Tree_walker walk(folder);
    while (walk.Next()) {
        const kx_files::Walk_entry& e = walk.Entry();
        if (e.depth == 0) continue;
        if (e.kind == kx_files::Walk_kind::Folder || e.kind == kx_files::Walk_kind::Other ||
            e.kind == kx_files::Walk_kind::Mount_point) {
            ++w.entries;
            if (S_ISREG(e.st.stx_mode)) w.bytes += static_cast<int64_t>(e.st.stx_size);
        }
    }
    return w;
}

// Every regular file under the folder, in the order the folders give them,
// each folder's content where it is met.
std::vector<std::string> List_files_recursively(const std::string& folder) {
    std::vector<std::string> files;
    kx_files::Tree_walker walk(folder);
    while (walk.Next()) {
        const kx_files::Walk_entry& e = walk.Entry();
        if (e.kind == kx_files::Walk_kind::Other && S_ISREG(e.st.stx_mode)) files.push_back(walk.Path());
    }
    return files;
}

void Remove_temp_folder(const std::string& folder) {
    DynAStr items;
    items.Append(Str(folder));
    Delete_via_shell(items);
}

void Remove_file(const std::string& path) {
    if (!path.empty()) kx_os::Unlink(path);
}

// A fresh name in the folder: base, base1 ... base100 (a folder made at
// once, so no one else takes it), or "" when all are taken.
std::string Make_extraction_folder(const std::string& temp, const std::string& base) {
    for (int i = 0; i <= 100; ++i) {
        const std::string candidate = temp + base + (i > 0 ? std::to_string(i) : std::string());
        if (candidate == temp || Entry_exists(candidate)) continue;
        if (kx_os::Mkdir(candidate, 0700) == 0) return candidate;
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

// A free name in the folder for a file: the name, else the name with a number before its extension.
std::string Free_file_name(const std::string& temp, const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
        const std::string candidate =
            temp + (i == 0 ? name : Without_ext(name) + std::to_string(i) + name.substr(Without_ext(name).size()));
        if (!Entry_exists(candidate)) return candidate;
    }
    return std::string();
}

// Archivers read some characters of an archive's name as patterns (unzip's
// "[...]", 7-Zip's "*" and "@list"): such a name reaches them through a
// link of a plain name, ending like the archive.
bool Plain_for_archivers(const std::string& path) {
    return path.find_first_of("*?[]{}\\@!") == std::string::npos && !path.empty() && path.front() == '/';
}

bool Wanted(const std::string& archive_ext, const std::string& file) {
    const std::string name = Name_of(file);
    if (archive_ext == "docx") return name == "document.xml";
    if (archive_ext == "xlsx") {
        const std::string n = Lower(name);
        return n.size() >= 9 && n.compare(0, 5, "sheet") == 0 && n.compare(n.size() - 4, 4, ".xml") == 0;
    }
    return true;
}

class Search_one {
public:
    Search_one(const Find_tests& tests, const std::string& archive, Find_archive_result& result, Budget& budget)
        : tests_(tests), archive_(archive), result_(result), budget_(budget) {}
    ~Search_one() {
        Remove_file(copy_);
        Remove_file(link_);
        Remove_file(listing_);
        if (!folder_.empty()) Remove_temp_folder(folder_);
    }
    bool Run();

private:
    bool Fail() {
        result_.failed = true;
        return false;
    }
    std::string Choose_program(const std::string& type);
    bool Members_allowed(const std::string& program);
    bool Extract(const std::string& program);

    const Find_tests& tests_;
    const std::string& archive_;
    Find_archive_result& result_;
    Budget& budget_;
    std::string temp_, folder_, copy_, link_, listing_, source_;
};

std::string Search_one::Choose_program(const std::string& type) {
    const Find_criteria& c = tests_.Criteria();
    auto setting = [](const std::unordered_map<std::string, std::string>& m, const std::string& key) {
        const auto it = m.find(key);
        return it == m.end() ? std::string() : it->second;
    };
    const std::string choice = setting(c.archiver_choices, type);
    // Both "Use 7z" and "Use rar" run the 7z program.
    const std::string t = choice == "7z" || choice == "rar" ? "7z" : type;
    std::string program = setting(c.archiver_programs, t);
    if (program.empty()) program = t == "zip" ? "unzip" : t == "rar" ? "unrar" : "7z";
    // Debian's free unar stands in for a default unrar that is not installed.
    if (program == "unrar" && Program_find("unrar").Empty() && !Program_find("unar").Empty()) program = "unar";
    return program;
}

bool Search_one::Members_allowed(const std::string& program) {
    const Lister l = Lister_of(program, source_);
    if (Program_find(l.program).Empty()) {
        result_.missing_program = l.program;
        return Fail();
    }
    listing_ = Free_file_name(temp_, Name_of(folder_) + ".members");
    int32_t code = -1;
    const Run_end end = Run_polled(l.program, l.args, listing_, tests_, [&] {
        struct stat st {};
        return kx_os::Fstatat(AT_FDCWD, listing_, &st, 0) == 0 && st.st_size > kListing_max_bytes;
    }, code);
    if (end == Run_end::stopped) return false;
    if (end != Run_end::done || code != 0) return Fail();
    std::vector<Archive_member> members;
    const std::string output = Read_small_file(listing_, kListing_max_bytes);
    Remove_file(listing_);
    listing_.clear();
    if (!Archive_members_read(Archive_listing_lines(output), l.kind, members)) return Fail();
    int64_t bytes = 0;
    for (const Archive_member& m : members) {
        if (m.link || Archive_member_escapes(m.name)) {
            Error_log_add_line("Find_archives", "refused " + archive_ + ": the member " + m.name +
                                                     (m.link ? " is a link" : " leaves the folder"));
            return Fail();
        }
        bytes = m.size > static_cast<uint64_t>(INT64_MAX - bytes) ? INT64_MAX : bytes + static_cast<int64_t>(m.size);
    }
    if (static_cast<int64_t>(members.size()) > budget_.members || bytes > budget_.bytes) {
        budget_.exhausted = true;
        return Fail();
    }
    return true;
}

bool Search_one::Extract(const std::string& program) {
    const Find_extract_vector extract = Setup().extract;
    if (extract == nullptr) return Fail();
    const Find_archive_command command = extract(program, source_, folder_ + "/");
    int32_t code = -1;
    const Run_end end = Run_polled(command.program, command.args, "", tests_, [&] {
        const Weight w = Weigh(folder_);
        return w.entries > budget_.members || w.bytes > budget_.bytes;
    }, code);
    Remove_file(copy_);
    copy_.clear();
    Remove_file(link_);
    link_.clear();
    if (end == Run_end::stopped) return false;
    if (end == Run_end::over) {
        budget_.exhausted = true;
        return Fail();
    }
    const Weight w = Weigh(folder_);
    if (end == Run_end::not_started || (code != 0 && w.entries == 0)) return Fail();
    // A quick archiver may finish between two weighings.
    if (w.entries > budget_.members || w.bytes > budget_.bytes) {
        budget_.exhausted = true;
        return Fail();
    }
    budget_.members -= w.entries;
    budget_.bytes -= w.bytes;
    return true;
}

bool Search_one::Run() {
    // Only a regular file goes to an archiver: a FIFO named x.zip is never opened.
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, archive_, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    temp_ = Private_temp_dir().Text();
    if (temp_.empty()) return Fail();
    // 7-Zip puts the archive's name for a "*" of its "-o" folder: the
    // characters archivers read as patterns become "_".
    std::string base = Folder_base(archive_);
    for (char& ch : base)
        if (!Plain_for_archivers("/" + std::string(1, ch))) ch = '_';
    folder_ = Make_extraction_folder(temp_, base);
    if (folder_.empty()) return false;  // every name taken: skipped
    std::string type = Archive_type(archive_);
    source_ = archive_;
    if (type != "zip" && type != "7z" && type != "rar") {
        copy_ = Free_file_name(temp_, Office_copy_name(archive_));
        try {
            if (!copy_.empty()) File_copy(Str(archive_), Str(copy_));
        } catch (const std::exception& e) {
            Error_log_add(e);
            Remove_file(copy_);
            copy_.clear();
            return Fail();
        }
        if (copy_.empty() || !Entry_exists(copy_)) return Fail();
        source_ = copy_;
        type = "zip";
    }
    if (!Plain_for_archivers(source_)) {
        // Ends like the archive, so that the archiver knows a volume for one.
        const std::string name = Name_of(source_);
        const std::string ext = Ext_of(name);
        link_ = Free_file_name(temp_, "archive." + (ext == "001" ? Ext_of(Without_ext(name)) + ".001" : ext));
        if (link_.empty() || !Plain_for_archivers(link_) || kx_os::Symlink(source_, link_) != 0) return Fail();
        source_ = link_;
    }
    const std::string program = Choose_program(type);
    if (!Members_allowed(program) || !Extract(program)) return false;
    const std::string ext = Ext_of(Name_of(archive_));
    for (const std::string& f : List_files_recursively(folder_)) {
        if (tests_.Stop_requested()) return false;
        if (Wanted(ext, f) && tests_.Text_test(f)) return true;
    }
    return false;
}

}  // namespace

void Find_archives_install(Find_extract_vector extract, Find_archiver_settings settings) {
    Setup().extract = extract;
    Setup().settings = settings;
    // The route itself is set once: a search still running elsewhere keeps reading it.
    static std::once_flag once;
    std::call_once(once, [] { Find_set_archive_search(&Find_extract_and_search); });
}

void Find_archives_fill_settings(C_Form* main_window, Find_criteria& c) {
    const Find_archiver_settings settings = Setup().settings;
    if (settings != nullptr) settings(main_window, c);
}

void Find_archives_set_budget(const Find_archive_budget& budget) {
    Setup().members = budget.members;
    Setup().bytes = budget.bytes;
}
Find_archive_budget Find_archives_budget() { return Find_archive_budget{Setup().members, Setup().bytes}; }

bool Find_extract_and_search(const Find_tests& tests, const std::string& archive, Find_archive_result& result) {
    // The outermost archive brings the budget; the archives inside it share it.
    if (t_budget != nullptr) return Search_one(tests, archive, result, *t_budget).Run();
    Budget budget{Setup().members, Setup().bytes, false};
    t_budget = &budget;
    bool found = false;
    try {
        found = Search_one(tests, archive, result, budget).Run();
    } catch (...) {
        t_budget = nullptr;
        throw;
    }
    t_budget = nullptr;
    // An archive whose inner archives ran out of budget was not searched whole.
    if (!found && budget.exhausted && !tests.Stop_requested()) result.failed = true;
    return found;
}
