// The archive listing job against the bare archiver: a 10,000-member zip and
// 7z, listed as the preview lists them (the program started from its argument
// vector with its output in a file, polled until it ends, the file read and
// parsed to the top level) beside `unzip -l` and `7z l` with their output
// thrown away. A missing archiver is skipped, saying so.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/files/fs_helpers.h"
#include "base/system/process.h"
#include "bench/paired.h"
#include "preview/archivers.h"
#include "runtime/runtime.h"

namespace {

Str Bare_program(void*, const Str& type) { return Str(type == "7z" ? "7z" : "unzip"); }

size_t g_entries = 0;

void List_as_the_preview_does(const std::string& archive, const std::string& out) {
    const Archiver_command c = Archiver_list_command(Str(archive), Str(), &Bare_program, nullptr);
    Process_start_options o;
    o.stdout_file = Str(out);
    o.new_session = true;
    Ref<C_Process> p = C_Process::Start_with(c.program, c.args, o);
    while (!p->Is_finished()) usleep(100);
    const DynAStr lines = Listing_lines(Read_small_file(out, 1000000));
    ::unlink(out.c_str());
    DynAStr listing;
    Archive_listing_parse(lines, c.style, false, listing);
    g_entries = static_cast<size_t>(listing.Count());
}

bool Have(const char* program) { return kx_bench::Run_program({"sh", "-c", std::string("command -v ") + program}) == 0; }

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    static kx_bench::Temp_folder dir;
    const std::string root = dir.Path();
    const std::string tree = root + "/tree";
    for (int i = 0; i < 10000; ++i) {
        const std::string folder = tree + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) std::filesystem::create_directories(folder);
        kx_bench::Write_file(folder + "/member" + std::to_string(i) + ".txt", "x");
    }
    const std::string zip = root + "/big.zip", seven = root + "/big.7z", out = root + "/listing.out";
    if (Have("zip") && Have("unzip")) {
        kx_bench::Run_program({"sh", "-c", "cd '" + tree + "' && zip -qr '" + zip + "' ."});
        kx_bench::Add({.name = "Archive_list/zip_10000/unzip-l",
                       .ours = [=] { List_as_the_preview_does(zip, out); },
                       .anchor = [=] { kx_bench::Run_program({"unzip", "-l", zip}); },
                       .target = 1.2});
    } else {
        std::printf("zip or unzip missing (Debian: zip, unzip): the zip pair is skipped\n");
    }
    if (Have("7z")) {
        kx_bench::Run_program({"sh", "-c", "cd '" + tree + "' && 7z a -bd '" + seven + "' . >/dev/null"});
        kx_bench::Add({.name = "Archive_list/7z_10000/7z-l",
                       .ours = [=] { List_as_the_preview_does(seven, out); },
                       .anchor = [=] { kx_bench::Run_program({"7z", "l", seven}); },
                       .target = 1.2});
    } else {
        std::printf("7z missing (Debian: p7zip-full): the 7z pair is skipped\n");
    }
    const int rc = kx_bench::Main(argc, argv);
    std::printf("top-level entries of the last listing: %zu\n", g_entries);
    return rc;
}
