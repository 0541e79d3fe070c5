#pragma once
// DOS file names over the host's files: 8.3 names, case-insensitive lookup, names to create.
// A name with a directory part ("sub\foo.ans", "sub/foo.ans") is looked up there; without one,
// in the current directory.
#include <filesystem>
#include <optional>
#include <string>

namespace pc::dos {

// DOS upper-cases names by ASCII only: a-z become A-Z, every other byte stays.
std::string upper_ascii(std::string s);

// The name a host file shows under in DOS: its UTF-8 characters as their code page 437 bytes
// (ASCII as is). nullopt when the name is not UTF-8 or holds a character code page 437 lacks.
std::optional<std::string> host_name_to_cp437(const std::string& host);

// True when `name` is a valid DOS 8.3 file name (either case; no wildcards, no directory part).
bool is_valid_83(const std::string& name);

// Reads a file name as DOS's file-name parser does: the last component cut to 8 + 3 characters,
// anything after the extension dropped ("q-vga.q.dat" -> "q-vga.q", "FOOBARBAZ.TXT" ->
// "FOOBARBA.TXT"); the directory part is kept as given, the case as typed. Wildcards pass
// through. nullopt when no valid name is left (empty, forbidden characters).
std::optional<std::string> parse_name(const std::string& text);

// Splits "dir\name" into the host directory ("." when none; "\" and "/" both separate; a
// drive prefix "C:" is dropped) and the last component.
void split_path(const std::string& name, std::filesystem::path& dir, std::string& last);

// The drive letter `name` starts with ("a:x" -> 'A'), or 0. C: is the host's one drive;
// A: and B: are floppy drives that never hold a disk.
char drive_letter(const std::string& name);

// Host path of the existing regular file `name` names: an exact match first (a symlink to a
// regular file counts: the name was given), then the file of the directory's DOS view (where
// symlinks never show) whose name matches case-insensitively.
// nullopt when there is none.
std::optional<std::filesystem::path> resolve(const std::string& name);

// Host path for a file a program creates or replaces: the existing case-insensitive match,
// else the name as given.
std::filesystem::path name_for_create(const std::string& name);

}  // namespace pc::dos
