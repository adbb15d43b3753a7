// The component context: a small registry that maps 32-bit component type
// ids to create functions, with a typed property store and a lock. Unknown
// types are looked up by the plug-in manager in the key store, which may load
// a plug-in library from the program's own folder and let it register its
// types through ORX_RegisterComponents.
//
// Every operation returns an MResult (0 ok, 1 not found or failed or lock not
// had within 5 ms, 2 bad argument, 4 out of memory, 5 already exists or end of
// an enumeration without plug-in manager, 9 buffer too small); the checks for
// null arguments come first. Nothing here logs.
#ifndef VELTO_RUNTIME_COMPONENTCONTEXT_H
#define VELTO_RUNTIME_COMPONENTCONTEXT_H

#include "runtime/mmemory.h"
#include "runtime/mtypes.h"

M_EXTERN_C_BEGIN

typedef struct ComponentContext ComponentContext;
typedef struct ComponentEnumIterator ComponentEnumIterator;

// Writes the new component's address into *component; what the component is
// and how it is released is its own contract.
typedef MResult (*ComponentCreateFn)(ComponentContext *context, void **component);

// Entry point a plug-in library exports under the name
// ORX_REGISTER_COMPONENTS_SYMBOL; registers its types with
// ORX_RegisterComponent and returns 0 on success.
typedef MResult (*ORX_RegisterComponentsFn)(ComponentContext *context);
#define ORX_REGISTER_COMPONENTS_SYMBOL "ORX_RegisterComponents"

// Destroy hook stored (by address) in ORX_PROP_DESTROY_HOOK_FUNC; called at
// context destruction with the address of ORX_PROP_DESTROY_HOOK_DATA's data.
typedef void (*ORX_DestroyHookFn)(void *data);

// Property ids and type ids with a fixed meaning.
// sizeof(MemoryContext) bytes: the memory context components allocate from;
// absent means 0 (the C heap). The context never sets it.
#define ORX_PROP_MEMORY_CONTEXT 0x80000001u
// Key path of the plug-in manager in the key store, zero included.
#define ORX_PROP_REGISTRY_PATH 0x80000003u
// Data handed to the destroy hook.
#define ORX_PROP_DESTROY_HOOK_DATA 0x92000002u
// sizeof(ORX_DestroyHookFn) bytes: the hook's address.
#define ORX_PROP_DESTROY_HOOK_FUNC 0x92000003u

#define ORX_TYPE_PLUGIN_MANAGER 0x81000010u
#define ORX_PLUGIN_MANAGER_MAIN_TYPE 0x120u
#define ORX_PLUGIN_MANAGER_SUB_TYPE 0x110u
#define ORX_PLUGIN_MANAGER_PRIORITY 3u

// Default key path of the plug-ins in the key store.
#define ORX_DEFAULT_PLUGIN_KEY "SOFTWARE\\Nerith\\product\\qesp\\plug_in\\"

// One registered type, as kept in the context's table.
typedef struct ComponentEntry {
    uint32_t typeId;
    ComponentCreateFn create;
    uint32_t sequence; // registration count at registration
    uint32_t mainType; // the last three are opaque to the context
    uint32_t subType;
    uint32_t priority;
} ComponentEntry;

// What enumeration and info queries give out.
typedef struct ComponentInfo {
    uint32_t typeId;
    uint32_t mainType;
    uint32_t subType;
    uint32_t priority;
} ComponentInfo;

// 1, 2, 0 and the text 1.2.0.01302007 (cut to fit). Always 0.
MResult ORX_ContextGetVersion(uint32_t *major, uint32_t *minor, uint32_t *patch, char *buffer, size_t size);

MResult ORX_ContextCreate(MemoryContext memoryContext, ComponentContext **context);
MResult ORX_ContextDestroy(ComponentContext *context);

MResult ORX_RegisterComponent(ComponentContext *context, uint32_t typeId, uint32_t mainType, uint32_t subType,
                              uint32_t priority, ComponentCreateFn create);
MResult ORX_SetRegistryPath(ComponentContext *context, const char *path);
MResult ORX_CreateComponent(ComponentContext *context, uint32_t typeId, void **component);

// Copies exactly the property's size; 9 when it exceeds bufferSize.
MResult ORX_GetPropertyCopy(ComponentContext *context, uint32_t id, void *buffer, int32_t bufferSize);
// Gives the context-owned data (valid until the property is removed, replaced
// by a larger value, or the context destroyed). A property larger than limit
// gives 0 and leaves *data as the caller set it.
MResult ORX_GetPropertyPtr(ComponentContext *context, uint32_t id, void **data, int32_t limit);
MResult ORX_SetProperty(ComponentContext *context, uint32_t id, const void *data, int32_t size);
MResult ORX_RemoveProperty(ComponentContext *context, uint32_t id);

MResult ORX_BeginComponentEnum(ComponentContext *context, ComponentEnumIterator **iterator);
MResult ORX_NextComponent(ComponentContext *context, ComponentEnumIterator *iterator, ComponentInfo *info);
MResult ORX_EndComponentEnum(ComponentContext *context, ComponentEnumIterator *iterator);
MResult ORX_GetComponentInfo(ComponentContext *context, uint32_t typeId, ComponentInfo *info);

M_EXTERN_C_END

#endif // VELTO_RUNTIME_COMPONENTCONTEXT_H
