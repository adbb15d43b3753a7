// Loading of the format plug-in modules.  Modules are opened by absolute path
// only, so that nothing on the library search path or in the working folder
// can stand in for one.
#include "imaging.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct KelPlugModule {
    void *handle = nullptr;
    std::vector<std::pair<GetPlugInfoFn, GetPlugStructFn>> pairs;
};

namespace
{

// The modules loaded and not yet unloaded, so that releasing the imaging
// layer at shut-down closes what the program forgot.
std::mutex g_lock;
std::vector<KelPlugModule *> g_modules;

// kelPacket numbers its pairs 1..7; leave room for more without probing
// forever.
constexpr int kMaxNumberedPairs = 64;

} // namespace

KelPlugModule *kelIOLoadPlugin(const char *absolutePath)
{
    if (!absolutePath || absolutePath[0] != '/')
        return nullptr;
    void *handle = dlopen(absolutePath, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto *module = new (std::nothrow) KelPlugModule;
    if (!module) {
        dlclose(handle);
        return nullptr;
    }
    module->handle = handle;
    for (int n = 0; n <= kMaxNumberedPairs; ++n) {
        std::string suffix = n ? std::to_string(n) : std::string();
        auto info = reinterpret_cast<GetPlugInfoFn>(dlsym(handle, ("GetPlugInfo" + suffix).c_str()));
        auto make = reinterpret_cast<GetPlugStructFn>(dlsym(handle, ("GetPlugStruct" + suffix).c_str()));
        // The unnumbered pair comes first; numbered pairs follow without gaps.
        if (!info || !make)
            break;
        module->pairs.emplace_back(info, make);
    }
    if (module->pairs.empty()) {
        dlclose(handle);
        delete module;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_modules.push_back(module);
    return module;
}

int32_t kelIOPluginPairCount(const KelPlugModule *module)
{
    return module ? int32_t(module->pairs.size()) : 0;
}

bool kelIOPluginPair(const KelPlugModule *module, int32_t index, GetPlugInfoFn *info, GetPlugStructFn *create)
{
    if (!module || index < 0 || index >= int32_t(module->pairs.size()))
        return false;
    if (info)
        *info = module->pairs[size_t(index)].first;
    if (create)
        *create = module->pairs[size_t(index)].second;
    return true;
}

void kelIOUnloadPlugin(KelPlugModule *module)
{
    if (!module)
        return;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_modules.erase(std::remove(g_modules.begin(), g_modules.end(), module), g_modules.end());
    }
    dlclose(module->handle);
    delete module;
}

bool initImagingLibraries()
{
    // Nothing to set up: the heap is the C heap and the codecs keep no
    // global state.  Kept so that start-up has one place to call.
    return true;
}

void releaseImagingLibraries()
{
    std::vector<KelPlugModule *> left;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        left.swap(g_modules);
    }
    for (KelPlugModule *module : left) {
        dlclose(module->handle);
        delete module;
    }
}
