// The plug-in manager: finds component types that nobody registered in the
// key store (one subkey per type, named "%08X", with MAIN_TYPE, SUB_TYPE,
// PRIORITY and "path"), loads the named library from the program's folder
// and lets it register its types through ORX_RegisterComponents.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "keystore/keystore.h"
#include "runtime/componentcontextrecord.h"
#include "runtime/pluginpath.h"

// The open plug-in key: the key store as read at Open, and the key's path.
struct PluginKey {
    KeyStore store;
    std::string path;
};

namespace
{

constexpr size_t kPathBufferSize = 260; // the "path" value, zero included
constexpr size_t kSubKeyNameSize = 32;  // subkey names read during enumeration

// Pads the id to eight hex digits: 0x1A2B gives the key's path, a backslash and 00001A2B. A 32-bit
// id never needs more than eight, so 16 bytes hold the name and its zero.
std::string SubKeyPath(const PluginKey *key, uint32_t typeId)
{
    char name[16];
    std::snprintf(name, sizeof(name), "%08X", typeId);
    return key->path + "\\" + name;
}

// Has to succeed before GetInfo, Next or Load can find anything, since they refuse to work while
// key is null. A null keyPath selects ORX_DEFAULT_PLUGIN_KEY.
MResult Open(RegistryPluginManager *manager, const char *keyPath)
{
    auto *key = new (std::nothrow) PluginKey();
    if (key == nullptr) {
        return M_FAILED;
    }
    key->path = KeyStore::NormalizePath(keyPath != nullptr ? keyPath : ORX_DEFAULT_PLUGIN_KEY);
    if (!key->store.LoadDefault() || !key->store.HasKey(key->path)) {
        delete key;
        return M_FAILED;
    }
    // From here the manager owns the key, so Destroy still frees it if creating the array fails.
    manager->key = key;
    return MArrayCreate(sizeof(void *), manager->memoryContext, &manager->modules);
}

// Closes the libraries that Load recorded and then frees the manager itself, so neither the
// manager nor code from a library unloaded here may be used afterwards. It also works on a manager
// that was never opened, whose key and modules are null.
MResult Destroy(RegistryPluginManager *manager)
{
    delete manager->key;
    manager->key = nullptr;
    if (manager->modules != nullptr) {
        int32_t count = 0;
        MArrayGetCount(manager->modules, &count);
        for (int32_t i = 0; i < count; ++i) {
            void *slot = nullptr;
            MArrayGetAt(manager->modules, i, &slot);
            void *module = nullptr;
            // MArrayGetAt yields the address of the stored element, so the handle is copied out of
            // the slot.
            std::memcpy(&module, slot, sizeof(module));
            dlclose(module);
        }
        MArrayDestroy(manager->modules);
    }
    MMemFree(manager->memoryContext, manager);
    return M_OK;
}

MResult GetType(RegistryPluginManager * /*manager*/, uint32_t *type)
{
    if (type == nullptr) {
        return M_BAD_ARGUMENT;
    }
    *type = ORX_TYPE_PLUGIN_MANAGER;
    return M_OK;
}

MResult GetVersion(RegistryPluginManager * /*manager*/, uint32_t *major, uint32_t *minor, uint32_t *patch,
                   char *text)
{
    if (major != nullptr) {
        *major = 1;
    }
    if (minor != nullptr) {
        *minor = 0;
    }
    if (patch != nullptr) {
        *patch = 0;
    }
    if (text != nullptr) {
        std::memcpy(text, "05072006", 9); // the caller provides at least 9 bytes
    }
    return M_OK;
}

// The iterator is an allocated position in the list of subkeys. The manager itself keeps no
// position, so several enumerations can run side by side, but each iterator has to go back to
// EndEnum to be freed.
MResult BeginEnum(RegistryPluginManager *manager, void **iterator)
{
    if (iterator == nullptr) {
        return M_BAD_ARGUMENT;
    }
    auto *index = static_cast<uint32_t *>(MMemAlloc(manager->memoryContext, sizeof(uint32_t)));
    if (index == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    *index = 0;
    *iterator = index;
    return M_OK;
}

// Next uses this as a filter too, so a subkey lacking one of the three numbers does not show up in
// an enumeration. On failure info may be partly filled: typeId is set first, and reading stops at
// the first missing number.
MResult GetInfo(RegistryPluginManager *manager, uint32_t typeId, ComponentInfo *info)
{
    if (info == nullptr || manager->key == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const std::string subKey = SubKeyPath(manager->key, typeId);
    if (!manager->key->store.HasKey(subKey)) {
        return M_FAILED;
    }
    info->typeId = typeId;
    const KeyStore &store = manager->key->store;
    const bool all = store.ReadNumber(subKey, "MAIN_TYPE", &info->mainType) &&
                     store.ReadNumber(subKey, "SUB_TYPE", &info->subType) &&
                     store.ReadNumber(subKey, "PRIORITY", &info->priority);
    return all ? M_OK : M_FAILED;
}

// M_FAILED means that no usable entry is left, which is the normal end of an enumeration.
MResult Next(RegistryPluginManager *manager, void *iterator, ComponentInfo *info)
{
    if (iterator == nullptr || info == nullptr || manager->key == nullptr) {
        return M_BAD_ARGUMENT;
    }
    auto *index = static_cast<uint32_t *>(iterator);
    const std::vector<std::string> names = manager->key->store.SubKeyNames(manager->key->path);
    while (*index < names.size()) {
        // The position moves on before the entry is judged, so a skipped entry is not met again by
        // this or a later call.
        const std::string &name = names[(*index)++];
        // A name that does not fit the 32-byte name buffer cannot be a type id.
        if (name.size() >= kSubKeyNameSize) {
            continue;
        }
        // GetInfo formats the number back to eight digits, so a subkey named 1A2B is looked up as
        // 00001A2B and skipped unless that key exists with its numbers.
        const auto typeId = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 16));
        if (GetInfo(manager, typeId, info) == M_OK) {
            return M_OK;
        }
    }
    return M_FAILED;
}

MResult EndEnum(RegistryPluginManager *manager, void *iterator)
{
    MMemFree(manager->memoryContext, iterator);
    return M_OK;
}

// Finds the library of one type, loads it and runs its registration function. Once that function
// has been called, its answer is the result; before that, the result tells which step stopped the
// load.
MResult Load(RegistryPluginManager *manager, uint32_t typeId)
{
    if (manager->key == nullptr) {
        return M_FAILED;
    }
    // A path of 259 characters plus its zero fills the 260 bytes; one of 260 characters is refused
    // below. The branches after this point all meet at the single MMemFree near the end.
    auto *path = static_cast<char *>(MMemAlloc(manager->memoryContext, kPathBufferSize));
    if (path == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    std::memset(path, 0, kPathBufferSize);
    MResult result = M_FAILED;
    const std::string subKey = SubKeyPath(manager->key, typeId);
    std::string configured;
    std::string resolved;
    void *module = nullptr;
    if (!manager->key->store.HasKey(subKey)) {
        result = M_ALREADY_EXISTS; // the documented code for a subkey that cannot be opened
    } else if (!manager->key->store.ReadText(subKey, "path", &configured) ||
               configured.size() + 1 > kPathBufferSize) {
        result = M_FAILED;
    } else {
        std::memcpy(path, configured.c_str(), configured.size() + 1);
        // Only a library in the program's own folder, by absolute path.
        if (!ResolvePluginPath(KeyStore::ProgramFolder(), path, &resolved) ||
            (module = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL)) == nullptr) {
            result = M_FAILED;
        } else {
            auto registerComponents =
                reinterpret_cast<ORX_RegisterComponentsFn>(dlsym(module, ORX_REGISTER_COMPONENTS_SYMBOL));
            if (registerComponents == nullptr) {
                // Destroy closes only handles stored in modules, so a library that fails before it
                // is stored must be closed on the spot. Storing comes before registration so that
                // no types are registered from a library the manager cannot close later.
                dlclose(module);
                result = M_FAILED;
            } else if ((result = MArrayAppend(manager->modules, &module, nullptr)) != M_OK) {
                dlclose(module);
            } else {
                // The library stays loaded until the manager goes, whatever it answers.
                result = registerComponents(manager->context);
            }
        }
    }
    MMemFree(manager->memoryContext, path);
    return result;
}

} // namespace

// Builds a manager that is not yet open; the caller goes on through its method table, starting
// with Open. The context pointer is kept and handed to each library in Load, so it must stay valid
// for as long as Load may be called.
MResult RegistryPluginManagerCreate(ComponentContext *context, void **component)
{
    if (context == nullptr || component == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const MemoryContext memory = ComponentContextMemoryProperty(context);
    auto *manager = static_cast<RegistryPluginManager *>(MMemAlloc(memory, sizeof(RegistryPluginManager)));
    if (manager == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    // Leaves key and modules null, the state that Destroy, GetInfo, Next and Load test for.
    std::memset(manager, 0, sizeof(*manager));
    manager->table = RegistryPluginManagerMethods{Open, Destroy, GetType, GetVersion, BeginEnum,
                                                  Next, EndEnum, GetInfo, Load};
    // Points into the same block, so a manager copied byte by byte would still refer to the table
    // of the first one.
    manager->methods = &manager->table;
    manager->context = context;
    manager->memoryContext = memory;
    *component = manager;
    return M_OK;
}
