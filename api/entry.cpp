// The module's one exported function: the operation for a selector.
#include "api/mpa_config.h"

#include "api/info.h"
#include "api/load_save.h"
#include "api/status.h"

namespace {

template <typename F>
mpa_config_proc asProc(F* operation) {
    // The cast drops the signature, so the compiler can't check an operation against its
    // selector's typedef; the host must cast back to that exact type before calling.
    return reinterpret_cast<mpa_config_proc>(operation);
}

} // namespace

// C linkage keeps the name unmangled, so the host's run-time lookup by name finds it.
extern "C" __attribute__((visibility("default"))) mpa_config_proc
MPAConfigGetAPIExt(int32_t selector) {
    switch (selector) {
    case MPA_CONFIG_GET_INFO:
        return asProc(&mpaConfigGetInfo);
    case MPA_CONFIG_LOAD:
        return asProc(&mpaConfigLoad);
    case MPA_CONFIG_SAVE:
        return asProc(&mpaConfigSave);
    case MPA_CONFIG_GET_STATUS:
        return asProc(&mpaConfigStatus);
    // Zero and negative selectors end here too.
    default:
        return nullptr;
    }
}
