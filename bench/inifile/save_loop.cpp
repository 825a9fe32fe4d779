// save_loop: a host that loads the configuration module once and saves the
// same settings to one configuration file again and again, as a host that
// saves on every change of a dialog does. The first save brings the file
// into the module's layout; the others are timed. Prints the mean time of one
// save, and whether the file kept its inode, its second name (a hard link
// made before the loop) and its modification time, so that two builds of the
// module can be set side by side.
//   save_loop MODULE FILE COUNT [OTHER_BYTES]
// OTHER_BYTES of other lines (a second section) go into the file first.
// Output: <bytes> <saves> <µs per save> inode kept|changed links <n>-><n> mtime kept|changed
#include "api/mpa_config.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: save_loop MODULE FILE COUNT [OTHER_BYTES]\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "save_loop: %s\n", dlerror());
        return 1;
    }
    auto get_api = reinterpret_cast<mpa_config_get_api_fn>(dlsym(module, "MPAConfigGetAPIExt"));
    auto save = get_api ? reinterpret_cast<mpa_config_save_fn>(get_api(MPA_CONFIG_SAVE)) : nullptr;
    if (save == nullptr) return 1;
    const std::string path = argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    const long otherBytes = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;

    std::string text = "# job\n[Job]\nname = news\n";
    for (long i = 0; static_cast<long>(text.size()) < otherBytes; ++i)
        text += "note_" + std::to_string(i) + " = " + std::string(60, 'n') + "\n";
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0) return 1;

    mpa_settings settings{};
    settings.audio_type = 1;
    settings.audio_frequency = 48000;
    settings.audio_layer = 2;
    settings.psych_model = 2;
    settings.audio_bitrate = 192;
    if (save(&settings, path.c_str()) != 0) return 1;
    const std::string link = path + ".link";
    unlink(link.c_str());
    if (::link(path.c_str(), link.c_str()) != 0) return 1;
    // An old time, so that a new one shows even within the file system's tick.
    const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    utimensat(AT_FDCWD, path.c_str(), longAgo, 0);
    struct stat before {
    }, after{};
    stat(path.c_str(), &before);

    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
        if (save(&settings, path.c_str()) != 0) return 1;
    const auto end = std::chrono::steady_clock::now();
    stat(path.c_str(), &after);
    unlink(link.c_str());

    const double micros =
        std::chrono::duration<double, std::micro>(end - start).count() / static_cast<double>(count);
    const bool sameTime = before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                          before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
    std::printf("%lld %ld %.1f inode %s links %lu->%lu mtime %s\n",
                static_cast<long long>(after.st_size), count, micros,
                before.st_ino == after.st_ino ? "kept" : "changed",
                static_cast<unsigned long>(before.st_nlink),
                static_cast<unsigned long>(after.st_nlink), sameTime ? "kept" : "changed");
    return 0;
}
