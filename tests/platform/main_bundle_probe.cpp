// Prints the main bundle's folder and its private Frameworks folder, one per
// line, for tests that run this program from different places.
#include <climits>
#include <cstdio>

#include "platform/platform.h"

namespace {

void printUrl(const zv_platform* p, zv_url* url) {
    char path[PATH_MAX] = "";
    p->urlGetFileSystemRepresentation(url, path, sizeof path);
    std::printf("%s\n", path);
    p->release(url);
}

} // namespace

int main() {
    const zv_platform* p = platformGet();
    zv_bundle* main_bundle = p->bundleGetMainBundle();
    if (main_bundle == nullptr) return 1;
    printUrl(p, p->bundleCopyBundleURL(main_bundle));
    printUrl(p, p->bundleCopyPrivateFrameworksURL(main_bundle));
    return 0;
}
