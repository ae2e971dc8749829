// Rules of the copy/move engine that take no window state: free names for a
// copy, the ignore list's masks and file, durations and the progress percent.
// Plain values only, so jobs may use them too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx_copy {

using Exists_fn = std::function<bool(const std::string&)>;

// The first free numbered name for a file: "report.txt" -> "report1.txt",
// "report (3).txt" -> "report (4).txt", "x(12.txt" -> "x13.txt"; a number
// that reads as 0 counts as none ("file0.txt" -> "file01.txt"). The extension
// is that of the last name only, and a leading dot is no extension
// ("/t/.bashrc" -> "/t/.bashrc1"), so a candidate never leaves the folder.
// A number of any length counts on ("IMG_20240101123456.jpg" ->
// "IMG_20240101123457.jpg"). "" when a million candidates are all taken.
std::string Free_file_name(const std::string& path, const Exists_fn& exists);
// The same for a folder: the whole name is numbered, and a trailing number
// counts even when it is 0 ("/t/photos" -> "/t/photos1", "/t/v2.0" -> "/t/v2.1").
std::string Free_folder_name(const std::string& path, const Exists_fn& exists);

// The wildcard test of the ignore list: "?" one character, "*" any run.
// Positions count code points.
bool Mask_match(std::string_view text, std::string_view mask);
bool Match_any_mask(std::string_view text, const std::vector<std::string>& masks);
// A name (a folder's followed by "/") against the masks: each trimmed, blank
// ones skipped, both sides lower-cased. An empty name is never ignored.
bool Is_ignored(std::string_view name, const std::vector<std::string>& masks);
// A copy's record that "Skip temporary files" leaves out: a folder (ending
// with "/") by its own name, a file by its own name or its folder's.
bool Is_temporary_source(std::string_view source, const std::vector<std::string>& masks);
// The 32 masks written when the list file is missing.
const std::vector<std::string>& Default_ignore_masks();
// The list's lines as masks: an old list's "\" after a folder name reads as "/".
std::vector<std::string> Masks_from_lines(const std::vector<std::string>& lines);
// The list file's path: the data folder's "Ignored_to_copy.txt".
std::string Ignore_list_path();
// Makes sure the file exists (the defaults, when it is missing); false when
// the data folder can't be made.
bool Ensure_ignore_list();

// "59 sec.", "1:15", "1:02:05"; `sec` is the translated "sec.".
std::string Duration_text(int64_t seconds, std::string_view sec);

// The overall percent: by weight, replaced by the objects' share when the
// weight says 0 or 100 or the two differ by more than 20; clamped to 0..100.
int64_t Progress_percent(double done_weight, double total_weight, int64_t done_count, int64_t skipped,
                         int64_t op_count, int64_t removed_count);

// A scanned record's share of the progress count: c / (c + n - i), where c
// records are queued before it and it is the i-th (from 0) of a list of n
// (the task's records, or its folder's listing). The first record of a task
// weighs 0; records deep in a big tree come close to 1.
double Scan_weight(int64_t queued, int64_t list_count, int64_t index);

// Splits a target-folder text at CR LF (as the target dialog joins them).
std::vector<std::string> Split_targets(std::string_view text);

}  // namespace kx_copy
