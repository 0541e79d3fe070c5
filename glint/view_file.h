#pragma once
// Showing one ANSI file: load, render once, then a status line on row 1 and a window of
// the virtual screen below it, scrolled by keys until an exit key.
#include <cstdint>
#include <cstdio>
#include <string>

#include "glint/cell_picture.h"
#include "glint/glint_state.h"
#include "platform/machine.h"

namespace glint {

// Loads `name` (relative to the current directory, DOS names, text mode) into the
// text_buffer; false when it cannot be opened.
bool load_file(const std::string& name);
// The same from an open stream: the first 60000 bytes of text (text mode) into the
// text_buffer, or in the modern mode the raw bytes up to Ctrl-Z into modern_text.
// At most `limit` bytes of the file are read (the art before a metadata record).
void load_stream(std::FILE* f, size_t limit = SIZE_MAX);
void load_modern_stream(std::FILE* f, size_t limit = SIZE_MAX);

// iCE colours (the blink bit as bright background) for the loaded file: asked for on the
// command line, or in the modern mode by the file's record or by the file itself.
bool ice_colours_on();

// What the view shows of the loaded file: the virtual screen, or in the modern mode its
// picture with the 24-bit colours; every stored row, with the file's iCE colours.
CellPicture view_cells();

// Renders the loaded file by the current mode's interpreter and sets the line figure; returns
// the status row's note on a cut file (empty when it is whole).
std::string render_loaded();

// Renders what is loaded and shows it until an exit key (the part of view_file after loading).
void show_loaded(pc::Machine& m, const std::string& name);

// Shows `name` until Esc, Enter or Space (read from `path` where the caller found it, else
// looked up by DOS rules). A file that cannot be opened writes "Error!" at the cursor, waits
// for a key and ends the program with status 0.
void view_file(pc::Machine& m, const std::string& name, const std::string& path = {});

}  // namespace glint
