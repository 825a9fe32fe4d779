// A platform table for tests that wraps the Linux one; see test_platform.h.
#include "tests/support/test_platform.h"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "streaminfo/framework_loader.h"

namespace zv::test {
namespace {

struct state {
    test_locations locations;
    zv_bundle* own = nullptr;
    zv_bundle* main = nullptr;
    std::atomic<int64_t> live{0};
    std::atomic<int64_t> calls{0};
    mutable std::mutex lock;
    std::vector<std::string> creates;
    std::vector<std::string> identifiers;
    std::vector<std::string> folder_asks;
};

state* active = nullptr;

void record(std::vector<std::string>& records, std::string text) {
    std::lock_guard<std::mutex> guard(active->lock);
    records.push_back(std::move(text));
}

const zv_platform& base() {
    return *platformDefault();
}

template <typename T>
T* owned(T* object) {
    if (object != nullptr) ++active->live;
    return object;
}

void count() {
    ++active->calls;
}

zv_string* stringCreate(const char* text) {
    count();
    return owned(base().stringCreateWithCString(text));
}

zv_string* stringCreateNoCopy(const char* text) {
    count();
    return owned(base().stringCreateWithCStringNoCopy(text));
}

const char* stringText(const zv_string* string) {
    count();
    return base().stringGetCStringPtr(string);
}

zv_url* urlCreate(const char* path, bool is_directory) {
    count();
    return owned(base().urlCreateWithFileSystemPath(path, is_directory));
}

bool urlIsDirectory(const zv_url* url) {
    count();
    return base().urlHasDirectoryPath(url);
}

bool urlPath(const zv_url* url, char* buffer, size_t size) {
    count();
    return base().urlGetFileSystemRepresentation(url, buffer, size);
}

zv_url* urlAppend(const zv_url* url, const zv_string* component, bool is_directory) {
    count();
    return owned(base().urlCreateCopyAppendingPathComponent(url, component, is_directory));
}

zv_url* urlDeleteLast(const zv_url* url) {
    count();
    return owned(base().urlCreateCopyDeletingLastPathComponent(url));
}

zv_url* urlFromFolder(const zv_folder_ref* ref) {
    count();
    return owned(base().urlCreateFromFolderRef(ref));
}

std::string pathOf(const zv_url* url) {
    char path[PATH_MAX] = "";
    base().urlGetFileSystemRepresentation(url, path, sizeof path);
    return path;
}

bool urlReachable(const zv_url* url) {
    count();
    record(active->folder_asks, pathOf(url));
    return base().urlResourceIsReachable(url);
}

zv_bundle* bundleCreate(const zv_url* url) {
    count();
    record(active->creates, pathOf(url));
    return owned(base().bundleCreate(url));
}

bool bundleLoad(zv_bundle* bundle) {
    count();
    return base().bundleLoadExecutable(bundle);
}

bool bundleLoadReporting(zv_bundle* bundle, int32_t* error) {
    count();
    return base().bundleLoadExecutableAndReturnError(bundle, error);
}

zv_bundle* bundleWithIdentifier(const zv_string* identifier) {
    count();
    {
        std::lock_guard<std::mutex> guard(active->lock);
        active->identifiers.emplace_back(base().stringGetCStringPtr(identifier));
    }
    const char* text = base().stringGetCStringPtr(identifier);
    bool module = text != nullptr && std::strcmp(text, ZV_MODULE_BUNDLE_IDENTIFIER) == 0;
    return module ? active->own : nullptr;
}

zv_bundle* bundleMain() {
    count();
    return active->main;
}

zv_url* bundlePrivateFrameworks(zv_bundle* bundle) {
    count();
    return owned(base().bundleCopyPrivateFrameworksURL(bundle));
}

zv_url* bundleUrl(zv_bundle* bundle) {
    count();
    return owned(base().bundleCopyBundleURL(bundle));
}

void* bundleFunction(zv_bundle* bundle, const zv_string* name) {
    count();
    return base().bundleGetFunctionPointerForName(bundle, name);
}

int32_t findFolder(int16_t domain, uint32_t folder_type, zv_folder_ref* ref) {
    count();
    record(active->folder_asks, domain == ZV_USER_DOMAIN    ? "user domain"
                                : domain == ZV_LOCAL_DOMAIN ? "local domain"
                                                            : "other domain");
    if (folder_type != ZV_FRAMEWORKS_FOLDER_TYPE) return ZV_FOLDER_UNKNOWN;
    const std::string* folder = domain == ZV_USER_DOMAIN    ? &active->locations.user_folder
                                : domain == ZV_LOCAL_DOMAIN ? &active->locations.local_folder
                                                            : nullptr;
    if (folder == nullptr) return ZV_FOLDER_UNKNOWN;
    struct stat st;
    if (folder->empty() || folder->size() >= sizeof ref->path || stat(folder->c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return ZV_FOLDER_MISSING;
    std::memcpy(ref->path, folder->c_str(), folder->size() + 1);
    return ZV_FOLDER_FOUND;
}

void release(const void* object) {
    count();
    if (object != nullptr) --active->live;
    base().release(object);
}

const zv_platform test_table = {
    .stringCreateWithCString = stringCreate,
    .stringCreateWithCStringNoCopy = stringCreateNoCopy,
    .stringGetCStringPtr = stringText,
    .urlCreateWithFileSystemPath = urlCreate,
    .urlHasDirectoryPath = urlIsDirectory,
    .urlGetFileSystemRepresentation = urlPath,
    .urlCreateCopyAppendingPathComponent = urlAppend,
    .urlCreateCopyDeletingLastPathComponent = urlDeleteLast,
    .urlCreateFromFolderRef = urlFromFolder,
    .urlResourceIsReachable = urlReachable,
    .bundleCreate = bundleCreate,
    .bundleLoadExecutable = bundleLoad,
    .bundleLoadExecutableAndReturnError = bundleLoadReporting,
    .bundleGetBundleWithIdentifier = bundleWithIdentifier,
    .bundleGetMainBundle = bundleMain,
    .bundleCopyPrivateFrameworksURL = bundlePrivateFrameworks,
    .bundleCopyBundleURL = bundleUrl,
    .bundleGetFunctionPointerForName = bundleFunction,
    .findFolder = findFolder,
    .release = release,
};

// A bundle for a folder, made through the Linux table and not counted.
zv_bundle* bundleAt(const std::string& folder) {
    if (folder.empty()) return nullptr;
    zv_url* url = base().urlCreateWithFileSystemPath(folder.c_str(), true);
    zv_bundle* bundle = base().bundleCreate(url);
    base().release(url);
    return bundle;
}

} // namespace

scoped_test_platform::scoped_test_platform(const test_locations& locations) {
    active = new state;
    active->locations = locations;
    active->own = bundleAt(locations.own_bundle);
    active->main = bundleAt(locations.main_bundle);
    platformSet(&test_table);
}

scoped_test_platform::~scoped_test_platform() {
    platformSet(nullptr);
    base().release(active->own);
    base().release(active->main);
    delete active;
    active = nullptr;
}

int64_t scoped_test_platform::liveObjects() const {
    return active->live.load();
}

int64_t scoped_test_platform::calls() const {
    return active->calls.load();
}

std::vector<std::string> scoped_test_platform::bundleCreates() const {
    std::lock_guard<std::mutex> guard(active->lock);
    return active->creates;
}

std::vector<std::string> scoped_test_platform::identifiers() const {
    std::lock_guard<std::mutex> guard(active->lock);
    return active->identifiers;
}

std::vector<std::string> scoped_test_platform::folderAsks() const {
    std::lock_guard<std::mutex> guard(active->lock);
    return active->folder_asks;
}

void scoped_test_platform::clearRecords() {
    std::lock_guard<std::mutex> guard(active->lock);
    active->creates.clear();
    active->identifiers.clear();
    active->folder_asks.clear();
    active->calls = 0;
}

} // namespace zv::test
