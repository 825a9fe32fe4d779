// The file formats that the module and the stream parser know, by extension:
// one table that both are compiled with. The module takes the extensions it
// accepts from it (configuration files, and the media files it hands to a
// parser); the parser takes the reader for each file it is given.
//
// An extension is the text from a path's last '.' to its end, compared
// without regard to case; a dot inside a folder name counts too, and such an
// "extension" (it holds a '/') matches no entry.
#pragma once

#include <cstring>
#include <strings.h>

namespace zv {

enum class file_reader : unsigned char {
    config_file,       // a configuration file, read by the module itself
    elementary_stream, // MPEG audio frames, perhaps behind an ID3v2 tag
    program_stream,    // MPEG-1/2 program stream (also a DVD's VOB)
    transport_stream,  // MPEG-2 transport stream, 188- or 192-byte packets
    mp4,
    mxf,
    dvd_ifo, // a DVD's IFO, leading to its title set's first VOB
};

struct file_format {
    const char* extension;
    file_reader reader;
    bool module_loads; // mpaConfigLoad accepts it (a VOB only reaches the parser from an IFO)
};

inline constexpr file_format kFileFormats[] = {
    {".cfg", file_reader::config_file, true},
    {".ini", file_reader::config_file, true},
    {".mp2", file_reader::elementary_stream, true},
    {".mpa", file_reader::elementary_stream, true},
    {".mpg", file_reader::program_stream, true},
    {".mpeg", file_reader::program_stream, true},
    {".m2p", file_reader::program_stream, true},
    {".vob", file_reader::program_stream, false},
    {".ts", file_reader::transport_stream, true},
    {".m2t", file_reader::transport_stream, true},
    {".trp", file_reader::transport_stream, true},
    {".mp4", file_reader::mp4, true},
    {".m4p", file_reader::mp4, true},
    {".mxf", file_reader::mxf, true},
    {".ifo", file_reader::dvd_ifo, true},
};

// The entry for the path's extension, or null for an unknown one or none.
inline const file_format* fileFormatOf(const char* path) {
    const char* extension = std::strrchr(path, '.');
    if (extension == nullptr) return nullptr;
    for (const file_format& format : kFileFormats)
        if (strcasecmp(extension, format.extension) == 0) return &format;
    return nullptr;
}

} // namespace zv
