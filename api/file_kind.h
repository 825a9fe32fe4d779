// Telling configuration files from media files by the extension of a path.
#pragma once

enum class mpa_file_kind { unsupported, config, media };

// The kind named by the text from the path's last '.' to its end, compared
// without regard to case; a path without '.' is unsupported. The dot may lie
// in a folder name, in which case the "extension" runs on through it.
[[nodiscard]] mpa_file_kind mpaFileKind(const char* path);
