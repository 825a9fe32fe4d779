/* A host that the tests install setuid root or setgid: loads the module with
 * dlopen, imports one media file through it and exits with the id of the
 * parser that reported it, so that a test can tell whose parser a
 * privileged program ran.
 *
 *   privileged_host MODULE MEDIA
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>

#include "api/mpa_config.h"
#include "tests/api/privileged_host.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: privileged_host MODULE MEDIA\n");
        return ZV_HOST_USAGE;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) return ZV_HOST_NOT_LOADED;
    mpa_config_get_api_fn get_api = (mpa_config_get_api_fn)dlsym(module, "MPAConfigGetAPIExt");
    mpa_config_load_fn load = get_api ? (mpa_config_load_fn)get_api(MPA_CONFIG_LOAD) : NULL;
    if (load == NULL) return ZV_HOST_NOT_LOADED;
    mpa_settings settings = {0};
    if (load(&settings, argv[2]) != 0) return ZV_HOST_IMPORT_FAILED;
    const int id = (int)settings.audio_bitrate;
    return id > 0 && id < ZV_HOST_IMPORT_FAILED ? id : ZV_HOST_IMPORT_FAILED;
}
