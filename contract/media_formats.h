/* The file formats that the module and the stream parser know, by extension:
 * one table that both are compiled with. The module takes the extensions it
 * accepts from it (configuration files, and the media files it hands to a
 * parser); the parser takes the reader for each file it is given.
 *
 * An extension is the text from a path's last '.' to its end, compared
 * without regard to case; a dot inside a folder name counts too, and such an
 * "extension" (it holds a '/') matches no entry.
 *
 * In C++ the names below lie in namespace zv and the readers are the scoped
 * enumeration zv::file_reader; in C a reader is named ZV_FILE_READER_<name>.
 */
#ifndef ZV_MEDIA_FORMATS_H
#define ZV_MEDIA_FORMATS_H

#include <stdbool.h>
#include <stddef.h>
#include <string.h>
#include <strings.h>

#include "contract/contract.h"

/* The readers, each X(name); one list for both languages. */
#define ZV_FILE_READERS(X)                                                                         \
    X(config_file)       /* a configuration file, read by the module itself */                     \
    X(elementary_stream) /* MPEG audio frames, perhaps behind an ID3v2 tag */                      \
    X(program_stream)    /* MPEG-1/2 program stream (also a DVD's VOB) */                          \
    X(transport_stream)  /* MPEG-2 transport stream, 188-, 192- or 204-byte packets */             \
    X(mp4)                                                                                         \
    X(mxf)                                                                                         \
    X(dvd_ifo) /* a DVD's IFO, leading to its title set's first VOB */

#ifdef __cplusplus
namespace zv {
#define ZV_FILE_READER_ENUMERATOR(name) name,
enum class file_reader : unsigned char { ZV_FILE_READERS(ZV_FILE_READER_ENUMERATOR) };
#define ZV_FILE_READER(name) file_reader::name
#else
#define ZV_FILE_READER_ENUMERATOR(name) ZV_FILE_READER_##name,
typedef enum file_reader { ZV_FILE_READERS(ZV_FILE_READER_ENUMERATOR) } file_reader;
#define ZV_FILE_READER(name) ZV_FILE_READER_##name
#endif
#undef ZV_FILE_READER_ENUMERATOR

typedef struct file_format {
    const char* extension;
    file_reader reader;
    bool module_loads; /* mpaConfigLoad accepts it (a VOB only reaches the parser from an IFO) */
} file_format;

ZV_CONTRACT_TABLE file_format kFileFormats[] = {
    {".cfg", ZV_FILE_READER(config_file), true},
    {".ini", ZV_FILE_READER(config_file), true},
    {".mp2", ZV_FILE_READER(elementary_stream), true},
    {".mpa", ZV_FILE_READER(elementary_stream), true},
    {".mpg", ZV_FILE_READER(program_stream), true},
    {".mpeg", ZV_FILE_READER(program_stream), true},
    {".m2p", ZV_FILE_READER(program_stream), true},
    {".vob", ZV_FILE_READER(program_stream), false},
    {".ts", ZV_FILE_READER(transport_stream), true},
    {".m2t", ZV_FILE_READER(transport_stream), true},
    {".trp", ZV_FILE_READER(transport_stream), true},
    {".mp4", ZV_FILE_READER(mp4), true},
    {".m4p", ZV_FILE_READER(mp4), true},
    {".mxf", ZV_FILE_READER(mxf), true},
    {".ifo", ZV_FILE_READER(dvd_ifo), true},
};
#undef ZV_FILE_READER

/* The entry for the path's extension, or null for an unknown one or none. */
ZV_CONTRACT_INLINE const file_format* fileFormatOf(const char* path) {
    const char* extension = strrchr(path, '.');
    if (extension == NULL) return NULL;
    for (size_t i = 0; i < sizeof kFileFormats / sizeof kFileFormats[0]; ++i)
        if (strcasecmp(extension, kFileFormats[i].extension) == 0) return &kFileFormats[i];
    return NULL;
}

#ifdef __cplusplus
} // namespace zv
#endif

#endif /* ZV_MEDIA_FORMATS_H */
