#pragma once
// Modules from a text description: samples as generated waveforms, patterns written per
// channel as rows of notes with a step, and the song order (see packtool --help).
#include <string>

namespace packtool {

// The module file's bytes; throws ToolError naming `name` and the line.
std::string BuildModule(const std::string& text, const std::string& name);

}  // namespace packtool
