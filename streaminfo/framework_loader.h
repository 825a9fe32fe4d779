// Finding a framework bundle by name in a fixed order of folders, loading it
// and looking its functions up by name.
//
// A framework_loader holds at most one loaded bundle. The search asks the
// platform (platform/platform.h) afresh for every folder on every load:
//   1. the module's own bundle, found by its identifier: its private
//      Frameworks folder, then the folder that contains the bundle;
//   2. the main bundle's private Frameworks folder;
//   3. the user's Frameworks folder;
//   4. the machine's (local) Frameworks folder.
// A location that the platform cannot supply is skipped. Operations return 1
// for success and 0 for failure and never write a message.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The identifier by which the module finds its own framework bundle.
inline constexpr char ZV_MODULE_BUNDLE_IDENTIFIER[] = "com.zelmorivant.zv_config_mpa";

inline constexpr int32_t FRAMEWORK_SYMBOL_NOT_FOUND = -1;

struct framework_loader {
    zv_bundle* bundle;     // owned while `loaded` is 1
    int32_t loaded;        // 1 after a successful frameworkLoad
    char name[1024];       // the composed file name, e.g. "zv_multiread.framework"
    int32_t error_code;    // 0, or FRAMEWORK_SYMBOL_NOT_FOUND after a failed lookup
    char error_text[2048]; // always left empty
};

// Sets the empty state; releases nothing. Returns 1.
int32_t frameworkInit(framework_loader* loader);
// The same as frameworkInit.
void frameworkClear(framework_loader* loader);
// Empties the record and searches for "<name>[.<extension>].framework". 1 when
// a bundle was found (even one whose code does not load), 0 otherwise; also 0
// when the composed name does not fit `name`. A record that holds a bundle
// must be released first.
int32_t frameworkLoad(framework_loader* loader, const char* name, const char* extension);
// The bundle folder/file_name with its executable loaded (or not loadable),
// owned by the caller; null when there is no bundle there.
zv_bundle* frameworkOpenAt(const zv_url* folder, const char* file_name);
// The function of that name in the loaded bundle, or null with error_code set
// to FRAMEWORK_SYMBOL_NOT_FOUND and error_text emptied.
void* frameworkGetSymbol(framework_loader* loader, const char* symbol);
// Gives up the record's bundle; keeps name and error fields. Returns 1.
int32_t frameworkRelease(framework_loader* loader);
// Releases, clears and frees *owner, then sets *owner to null.
void frameworkDestroy(framework_loader** owner);
int32_t frameworkGetError(const framework_loader* loader);
char* frameworkGetErrorText(framework_loader* loader);
