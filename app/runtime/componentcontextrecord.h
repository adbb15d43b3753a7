// Records behind the component context's opaque handles. Internal to the
// runtime (and its tests); callers use componentcontext.h only.
#ifndef VELTO_RUNTIME_COMPONENTCONTEXTRECORD_H
#define VELTO_RUNTIME_COMPONENTCONTEXTRECORD_H

#include "runtime/componentcontext.h"
#include "runtime/marray.h"
#include "runtime/mplatform.h"

struct RegistryPluginManager;

// One property: the buffer belongs to the context and is allocated with its
// length rounded up to a multiple of 4.
struct PropertyEntry {
    uint32_t id;
    int32_t size; // at least 1; never shrinks
    void *data;
};

struct ComponentContext {
    MArray *componentTable; // ComponentEntry, sorted by type id (unsigned)
    MArray *propertyTable;  // PropertyEntry, in order of creation
    MemoryContext memoryContext;
    uint32_t registrationCount;
    MEvent *lockEvent; // auto-reset: signalled means unlocked
    int32_t lockTimeoutMs;
    RegistryPluginManager *pluginManager; // made on the first lookup miss
};

struct ComponentEnumIterator {
    int32_t index;         // next table entry
    void *managerIterator; // the plug-in manager's iterator, or null
};

// The plug-in manager's methods, in table order; each takes the manager first.
struct RegistryPluginManagerMethods {
    MResult (*Open)(RegistryPluginManager *manager, const char *keyPath);
    MResult (*Destroy)(RegistryPluginManager *manager);
    MResult (*GetType)(RegistryPluginManager *manager, uint32_t *type);
    MResult (*GetVersion)(RegistryPluginManager *manager, uint32_t *major, uint32_t *minor, uint32_t *patch,
                          char *text);
    MResult (*BeginEnum)(RegistryPluginManager *manager, void **iterator);
    MResult (*Next)(RegistryPluginManager *manager, void *iterator, ComponentInfo *info);
    MResult (*EndEnum)(RegistryPluginManager *manager, void *iterator);
    MResult (*GetInfo)(RegistryPluginManager *manager, uint32_t typeId, ComponentInfo *info);
    MResult (*Load)(RegistryPluginManager *manager, uint32_t typeId);
};

struct PluginKey;

struct RegistryPluginManager {
    const RegistryPluginManagerMethods *methods; // points at table below
    ComponentContext *context;
    PluginKey *key;  // the open plug-in key, null until Open succeeds
    MArray *modules; // handles of the loaded libraries (pointer-sized items)
    MemoryContext memoryContext;
    RegistryPluginManagerMethods table;
};

// Create function registered for ORX_TYPE_PLUGIN_MANAGER.
MResult RegistryPluginManagerCreate(ComponentContext *context, void **component);

// The memory context stored in ORX_PROP_MEMORY_CONTEXT, or 0 when the
// property is absent or does not hold exactly one pointer.
MemoryContext ComponentContextMemoryProperty(ComponentContext *context);

#endif // VELTO_RUNTIME_COMPONENTCONTEXTRECORD_H
