/* The host's view of the MPEG-1/2 audio encoder configuration module.
 *
 * A host loads the module at run time (dlopen), looks up its one exported
 * function, MPAConfigGetAPIExt, and asks it for an operation by selector; it
 * links nothing. This header is C and C++ compatible and is all a host needs.
 *
 * Results: the information query, load and save return 0 for success and 1
 * for failure, never another value, and test their pointer arguments for null
 * first. The status operation returns a status code (below).
 *
 * Threads: the module starts no threads and holds no lock in memory (a save
 * holds a lock file beside its file, below). Every operation may run on
 * several threads at once, as long as the calls at the same time work on
 * different settings records and different files; two calls on one record
 * or one file at the same time are the host's to avoid. Each thread
 * keeps one record of its own, the outcome of its last load or save, which
 * the status operation reports; beyond it the module keeps no state from one
 * call to the next.
 */
#ifndef ZV_MPA_CONFIG_H
#define ZV_MPA_CONFIG_H

#include <stddef.h>
#include <stdint.h>

/* The interface version this header describes; the module's version text
 * (information item 4) is the same text. */
#define MPA_CONFIG_VERSION_MAJOR 9
#define MPA_CONFIG_VERSION_MINOR 0
#define MPA_CONFIG_VERSION "9.0.0.36829"

#ifdef __cplusplus
extern "C" {
#endif

/* Selectors for MPAConfigGetAPIExt. Any other selector gives NULL; the same
 * selector always gives the same operation, valid while the module is loaded. */
#define MPA_CONFIG_GET_INFO 1        /* mpa_config_get_info_fn */
#define MPA_CONFIG_LOAD 0x2001       /* mpa_config_load_fn */
#define MPA_CONFIG_SAVE 0x2002       /* mpa_config_save_fn */
#define MPA_CONFIG_GET_STATUS 0x2003 /* mpa_config_status_fn */

/* Items of the information query. Texts are written without a terminating
 * NUL: give a cleared buffer one byte longer than the length to get one.
 * Nothing beyond the bytes listed is written. Items 2 and 3 are two fixed
 * integers, the same in every build of the module: they say nothing about
 * the module but that it answers the query as this header describes. An item
 * outside 1..5, or a null buffer, gives 1 and writes nothing. */
#define MPA_CONFIG_INFO_NAME 1     /* module name, 55 bytes */
#define MPA_CONFIG_INFO_WORD_0 2   /* the 32-bit integer 0, in machine byte order */
#define MPA_CONFIG_INFO_WORD_1 3   /* the 32-bit integer 1, in machine byte order */
#define MPA_CONFIG_INFO_VERSION 4  /* MPA_CONFIG_VERSION, 11 bytes */
#define MPA_CONFIG_INFO_PLATFORM 5 /* "ZVPLATFORM_IA32", 15 bytes */

#define MPA_CONFIG_INFO_NAME_LENGTH 55
#define MPA_CONFIG_INFO_VERSION_LENGTH 11
#define MPA_CONFIG_INFO_PLATFORM_LENGTH 15

/* The host's settings record. The module reads and writes only the eleven
 * named fields, each a signed 32-bit integer at a fixed offset; every other
 * byte, and anything the host keeps after audio_frequency, is the host's.
 *
 * Codes as a media import reports them:
 *   audio_type        1 MPEG-1, 2 MPEG-2 (low sample rates)
 *   audio_frequency   sample rate in Hz
 *   audio_mode        0 stereo, 1 joint stereo, 2 dual channel, 3 mono
 *   audio_layer       1, 2 or 3
 *   psych_model       2
 *   audio_bitrate     kbit/s
 *   emphasis          0 none, 1 50/15 us, 2 reserved, 3 CCITT J.17
 *   extension         mode extension of joint stereo frames (0..3)
 *   error_protection  1 when the frames carry a CRC
 *   copyright, original  the frame header's bits
 */
typedef struct mpa_settings {
    int32_t audio_mode;       /* offset 0 */
    int32_t audio_layer;      /* offset 4 */
    int32_t psych_model;      /* offset 8 */
    int32_t audio_bitrate;    /* offset 12 */
    int32_t emphasis;         /* offset 16 */
    int32_t extension;        /* offset 20 */
    int32_t error_protection; /* offset 24 */
    int32_t copyright;        /* offset 28 */
    int32_t original;         /* offset 32 */
    uint8_t host_data[4060];  /* offsets 36 to 4095, never touched */
    int32_t audio_type;       /* offset 4096 */
    int32_t audio_frequency;  /* offset 4100 */
} mpa_settings;

/* The section of a configuration file that holds the settings. */
#define MPA_SETTINGS_SECTION "MPA Settings"

/* The eleven settings, each named by its configuration key and field, in the
 * order in which a save appends them to a new section: X(name) for each. */
#define MPA_SETTINGS_FIELDS(X)                                                                     \
    X(audio_type)                                                                                  \
    X(audio_frequency)                                                                             \
    X(audio_mode)                                                                                  \
    X(audio_layer)                                                                                 \
    X(psych_model)                                                                                 \
    X(audio_bitrate)                                                                               \
    X(emphasis)                                                                                    \
    X(extension)                                                                                   \
    X(error_protection)                                                                            \
    X(copyright)                                                                                   \
    X(original)

/* Codes of the status operation: why the calling thread's last load or save
 * gave what it gave. Later versions may add codes; treat an unknown one as a
 * failure and show its text.
 *   OK                  success, or no load or save yet on this thread
 *   BAD_ARGUMENT        a null settings record or path
 *   EXTENSION           the path's extension is not one the operation takes
 *   UNREADABLE          the file could not be read: missing, no permission,
 *                       not a regular file, a read error, a link that is not
 *                       followed (see save)
 *   INCOMPLETE          the file could not be read whole (over 256 MB or
 *                       262,144 lines, a NUL byte, a line too long to keep):
 *                       a load sets nothing, a save leaves it as it was
 *   NO_SETTINGS         a configuration file of one line at most
 *   UNWRITABLE          the file could not be written; it is as it was
 *   CHANGED             another program changed the file during the save,
 *                       which left it as that program wrote it
 *   NO_PARSER           no stream parser found, or one without its entry points
 *   NO_AUDIO            the parser found no MPEG-1/2 audio stream
 *   MPEG25              the only audio found is MPEG-2.5, which is refused
 *   FORMAT_UNSUPPORTED  a container format the installed parser cannot read
 *   NO_MEMORY           memory ran out */
#define MPA_CONFIG_STATUS_OK 0
#define MPA_CONFIG_STATUS_BAD_ARGUMENT 1
#define MPA_CONFIG_STATUS_EXTENSION 2
#define MPA_CONFIG_STATUS_UNREADABLE 3
#define MPA_CONFIG_STATUS_INCOMPLETE 4
#define MPA_CONFIG_STATUS_NO_SETTINGS 5
#define MPA_CONFIG_STATUS_UNWRITABLE 6
#define MPA_CONFIG_STATUS_CHANGED 7
#define MPA_CONFIG_STATUS_NO_PARSER 8
#define MPA_CONFIG_STATUS_NO_AUDIO 9
#define MPA_CONFIG_STATUS_MPEG25 10
#define MPA_CONFIG_STATUS_FORMAT_UNSUPPORTED 11
#define MPA_CONFIG_STATUS_NO_MEMORY 12

/* A generic operation pointer; cast it to the type of its selector. */
typedef void (*mpa_config_proc)(void);

typedef mpa_config_proc (*mpa_config_get_api_fn)(int32_t selector);

/* info(item, out): writes one item of the information query (above). */
typedef int32_t (*mpa_config_get_info_fn)(uint32_t item, void* out);

/* load(settings, path): fills settings from the file at path. The path's
 * extension alone decides how, compared without regard to case from the
 * path's last '.' on:
 * - a configuration file (.cfg, .ini): every key found in the section
 *   "MPA Settings" sets its field, and 0. A key or section that the file
 *   lacks keeps its field as it was and is no failure. A file that is
 *   missing or unreadable, or that holds one line at most (a lone
 *   "[MPA Settings]" included), holds no settings: 1. So does a file too
 *   large to read whole, over 256 MB or over 262,144 lines (INCOMPLETE):
 *   its settings may lie beyond what was read. Reading one takes at most
 *   about 410 MB of memory (a line of the file takes about 1.6 KB) and the
 *   256 MB of a file's size in no buffer at once. Symbolic links on the path
 *   are followed as a save follows them.
 * - a media file (such as .mpg, .ts, .mp2, .mxf): all eleven fields from the
 *   first MPEG-1/2 audio stream that the stream parser finds (psych_model
 *   becomes 2), and 0; 1 when there is none or no parser is found.
 * - any other extension, or none: 1, and the file is not opened.
 * On 1 the record is untouched.
 *
 * The stream parser is a framework of its own, zv_multiread.framework or else
 * zv_streamread.framework, found and loaded afresh by every media load. The
 * first name is looked for in each of these folders, in this order, before
 * the second name is:
 *   1. the Frameworks folder inside the module's own framework;
 *   2. the folder that holds the module's framework;
 *   3. the host program's Frameworks folder: <app>/Contents/Frameworks for a
 *      program in <app>/Contents/MacOS, else Frameworks beside the program;
 *   4. $HOME/Library/Frameworks;
 *   5. /Library/Frameworks.
 * The folders around the module are those of the file it was loaded from,
 * whatever the host's current folder is later. A framework folder that holds
 * no parser (no executable that loads, or neither entry point) is passed
 * over, and so is one that users other than its owner and root can change:
 * its executable or a folder on its path up to the root is writable by group
 * or others (a sticky folder above the Frameworks folder excepted) or owned by
 * someone else. When that leaves no parser, status says so. */
typedef int32_t (*mpa_config_load_fn)(mpa_settings* settings, const char* path);

/* save(settings, path): sets the eleven fields under "MPA Settings" of the
 * configuration file at path (.cfg or .ini), keeping every other line of it;
 * a file that is not there is created with them. 0 when the file was
 * written; 1 otherwise, and the file is then as it was. A media extension
 * gives 1 and the file is not touched.
 *
 * What a save guarantees, and to whom:
 * - To every reader of the file: the old file or the new one, whole, never a
 *   mix, also when the saving process is killed or the disk fills. The new
 *   file is written beside the old one (".<name>.<12 hex digits>.tmp"),
 *   synced and renamed over it; a leftover of a killed save is removed by the
 *   saver's next save of the file.
 * - To the file's owner and group: the new file has the old one's permission
 *   bits, ACL and extended attributes (a save that cannot copy the ACL or a
 *   user attribute is not made), its owner where the saver may give files
 *   away (root), and its group where the saver may (a member of the group);
 *   else it belongs to the saver. A new file gets 0666 less the umask. Until
 *   its contents are complete the new file is readable by the saver alone,
 *   so no user reads them before the old file's permissions allow it.
 * - To the saver, against other users of the machine: no other user can hold
 *   a save off, since its lock is a file of the saver's own
 *   (".<name>.<uid>.lock", mode 0600, removed at the end of the save; one of
 *   that name made by another user is not used, and the save goes on
 *   without the lock). No other user can redirect it: in a sticky folder that
 *   everyone may write (/tmp), a symbolic link is followed only when it
 *   belongs to the saver or to the folder's owner, whatever the machine's
 *   fs.protected_symlinks setting, and otherwise load and save give 1
 *   (UNREADABLE, UNWRITABLE). The path is resolved once, and a link made at
 *   the name during the save is replaced, never followed.
 * - To other saves through this module by the same account: each reads,
 *   changes and writes the file under its lock, so they take turns and none
 *   undoes another; a save waits for the lock as long as other saves keep
 *   passing it on, but gives up (UNWRITABLE) when one save holds it over
 *   3 seconds. Saves by other accounts and other programs are not held off:
 *   when one changed the file between this save's read and its write, the
 *   save starts over from the changed file (up to 5 times; then CHANGED,
 *   with the file as they left it). Lines such a program appends while the
 *   new file takes the old one's place are carried over to where it wrote
 *   them; this last step is best effort.
 * - To the host: a save never raises SIGXFSZ. A new file larger than the
 *   file size limit (RLIMIT_FSIZE) is refused before a byte is written
 *   (UNWRITABLE, "File too large"). */
typedef int32_t (*mpa_config_save_fn)(mpa_settings* settings, const char* path);

/* status(text, size): the MPA_CONFIG_STATUS_* code of the calling thread's
 * last load or save (MPA_CONFIG_STATUS_OK before its first). When text is not
 * NULL and size > 0, also writes a one-line English reason there, ending in
 * the system's error text where there is one, cut to fit and always
 * NUL-terminated within size bytes; the reason does not repeat the path.
 * Calls on other threads, the information query and status itself leave the
 * thread's outcome as it is. */
typedef int32_t (*mpa_config_status_fn)(char* text, int32_t size);

/* The module's one exported function: the operation for a selector, or NULL
 * for a selector it does not know. */
mpa_config_proc MPAConfigGetAPIExt(int32_t selector);

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus)
#define ZV_MPA_STATIC_ASSERT static_assert
#else
#define ZV_MPA_STATIC_ASSERT _Static_assert
#endif
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_mode) == 0, "audio_mode offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_layer) == 4, "audio_layer offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, psych_model) == 8, "psych_model offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_bitrate) == 12, "audio_bitrate offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, emphasis) == 16, "emphasis offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, extension) == 20, "extension offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, error_protection) == 24, "error_protection offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, copyright) == 28, "copyright offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, original) == 32, "original offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_type) == 4096, "audio_type offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_frequency) == 4100, "audio_frequency offset");
ZV_MPA_STATIC_ASSERT(sizeof(mpa_settings) == 4104, "mpa_settings size");
#undef ZV_MPA_STATIC_ASSERT

#endif /* ZV_MPA_CONFIG_H */
