// Small command-line programs over the base library, each doing what a system
// program does, so bench/anchors.sh can time them as whole processes beside
// that program:
//   totals DIR              folder totals with files (du -sb DIR)
//   copy SRC DST            File_copy of one file (cp SRC DST)
//   copy-files SRC DST      File_copy of every file of a flat folder (cp -r SRC DST)
//   find DIR PATTERN        names matching a wildcard pattern, walked (find DIR -iname GLOB)
//   list DIR                a listing with information (ls -lU DIR)
//   sort IN OUT             lines read, sorted by bytes, written (LC_ALL=C sort IN -o OUT)
//   grep WORD FILE          whether a file holds a word, by the find window's text
//                           search (grep -il -F WORD FILE)
//   grep-tree WORD DIR      the files of a tree that hold a word, by the find window's
//                           text search over every file (grep -rilF WORD DIR)
//   dupes DIR               groups of files of equal content, walked (jdupes -r DIR, fdupes -r DIR)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/files/files.h"
#include "base/files/tree_dir.h"
#include "base/sorting/sorting.h"
#include "base/streams/file_stream.h"
#include "runtime/runtime.h"
#include "search/find_engine.h"
#include "tools/search_dupes_scan.h"

namespace {

int Totals(const char* dir) {
    Ref<C_Tree_dir> w = Make<C_Tree_dir>();
    w->Path = Str(dir);
    w->Totals_only = true;
    w->Collect_info = true;
    w->Depth = 1000;
    DynAObj<C_Thread> handles;
    handles.Append(w->Start());
    C_Thread::Wait_all(handles);
    std::printf("%.0f\t%s\t%lld files\n", w->Size_total, dir, static_cast<long long>(w->File_total));
    return 0;
}

int Copy_files(const char* from, const char* to) {
    Dir_create(Str(to));
    DynAStr names;
    DynARec<File_info_rec> infos;
    Dir_list_with_info(Str(from), names, infos);
    const std::string a = std::string(from) + "/", b = std::string(to) + "/";
    for (const Str& n : names) File_copy(Str(a + n.Text()), Str(b + n.Text()));
    return 0;
}

int Find(const std::string& dir, const char* pattern, int depth) {
    DynAStr names;
    DynARec<File_info_rec> infos;
    Dir_list_with_info(Str(dir), names, infos);
    for (int64_t i = 0; i < names.Count(); ++i) {
        const Str& n = names[i];
        if (Text_like(n.View(), pattern)) std::printf("%s/%s\n", dir.c_str(), n.C_str());
        const std::string path = dir + "/" + n.Text();
        if (depth < 64 && Dir_exists(Str(path))) Find(path, pattern, depth + 1);
    }
    return 0;
}

int List(const char* dir) {
    DynAStr names;
    DynARec<File_info_rec> infos;
    Dir_list_with_info(Str(dir), names, infos);
    for (int64_t i = 0; i < names.Count(); ++i)
        std::printf("%lld %s\n", static_cast<long long>(infos[i].size), names[i].C_str());
    return 0;
}

Ref<C_File_stream> Lines_of(const char* path) {
    auto s = C_File_stream::Open_read(path);
    s->Set_encoding(Text_encoding::UTF8);
    return s;
}

int Sort(const char* in, const char* out) {
    auto s = Lines_of(in);
    DynAStr lines;
    while (!s->End_of_text()) lines.Append(s->Read_line());
    Sort_strings(lines);
    std::string text;
    for (const Str& l : lines) text.append(l.View()).push_back('\n');
    auto w = C_File_stream::Open_write(out, false);
    DynAByte bytes;
    bytes.Set_length(static_cast<int64_t>(text.size()));
    if (!text.empty()) std::memcpy(bytes.Raw_data(), text.data(), text.size());
    w->Write_bytes(bytes);
    w->Close();
    return 0;
}

// The file's folder searched for the file's name holding the word, through
// the find window's job and its kind of drain; prints the path when it does.
int Grep(const char* word, const std::string& path) {
    const size_t slash = path.rfind('/');
    Find_criteria c;
    c.folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    Find_set_name_patterns(c, slash == std::string::npos ? path : path.substr(slash + 1));
    c.recursive = false;
    c.containing_text = true;
    c.text_pattern = word;
    Job<Find_record> job = Start_find_job(c);
    const auto take = [](Job_result<Find_record>& r) {
        if (r.value.kind == Find_record::kRow) std::printf("%s%s\n", r.value.row.directory.c_str(), r.value.row.name.c_str());
    };
    for (;;) {
        const bool finished = job.Is_finished();  // what it posted before it finished is drained below
        job.Drain(Job_budget(finished ? 1e12 : 20), take);
        if (finished) break;
        job.Wait_ended(1);
    }
    return 0;
}

// Every file of the tree searched for the word, through the find window's job
// and its tick: the window takes what the job found every 20 ms (its search
// timer), 20 ms of it a tick, so the user sees the last row at the first tick
// after the job ended. Prints the path of each file that holds the word.
int Grep_tree(const char* word, const std::string& dir) {
    Find_criteria c;
    c.folder = dir;
    Find_set_name_patterns(c, "");
    c.containing_text = true;
    c.text_pattern = word;
    Job<Find_record> job = Start_find_job(c);
    const auto take = [](Job_result<Find_record>& r) {
        if (r.value.kind == Find_record::kRow) std::printf("%s%s\n", r.value.row.directory.c_str(), r.value.row.name.c_str());
    };
    auto tick = std::chrono::steady_clock::now();
    for (;;) {
        tick += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(tick);
        job.Drain(Job_budget(20), take);
        if (job.Is_finished()) break;
    }
    return 0;
}

// Each group's paths, one a line, a blank line after each group (as jdupes prints them).
int Dupes(const char* dir) {
    kx_dupes::Hooks hooks;
    long long files = 0;
    hooks.group = [&](std::vector<kx_dupes::File>&& g) {
        for (const kx_dupes::File& f : g) std::printf("%s\n", f.path.c_str());
        std::printf("\n");
        files += static_cast<long long>(g.size());
    };
    kx_dupes::Run_search({dir}, kx_dupes::kSame_content, hooks);
    std::fprintf(stderr, "%lld files in groups\n", files);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();  // the classes' null objects are made on first use
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "totals" && argc == 3) return Totals(argv[2]);
    if (cmd == "copy" && argc == 4) return File_copy(Str(argv[2]), Str(argv[3])), 0;
    if (cmd == "copy-files" && argc == 4) return Copy_files(argv[2], argv[3]);
    if (cmd == "find" && argc == 4) return Find(argv[2], argv[3], 0);
    if (cmd == "list" && argc == 3) return List(argv[2]);
    if (cmd == "sort" && argc == 4) return Sort(argv[2], argv[3]);
    if (cmd == "grep" && argc == 4) return Grep(argv[2], argv[3]);
    if (cmd == "grep-tree" && argc == 4) return Grep_tree(argv[2], argv[3]);
    if (cmd == "dupes" && argc == 3) return Dupes(argv[2]);
    std::fprintf(stderr, "usage: %s totals|copy|copy-files|find|list|sort|grep|grep-tree|dupes ...\n", argv[0]);
    return 2;
}
