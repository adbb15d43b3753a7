// The component context: type table, property store and lock. The lock is
// an auto-reset event (signalled = free) waited on for at most
// lockTimeoutMs; it is held only around changes of the tables and the one
// table read of ORX_CreateComponent, never while a create function, the
// plug-in manager or a plug-in runs, since those call back into the context.
#include <cstring>

#include "runtime/componentcontextrecord.h"

namespace
{

constexpr int32_t kLockTimeoutMs = 5;
constexpr int32_t kRegistryPathLimit = 256;

// Waiting consumes the signal, so one caller gets through until Unlock sets it again. The lock is
// not recursive: a second Lock on the same thread runs into the timeout. A caller that gets
// anything but M_OK must return without calling Unlock.
MResult Lock(ComponentContext *context)
{
    return MEventWait(context->lockEvent, context->lockTimeoutMs);
}

void Unlock(ComponentContext *context)
{
    MEventSet(context->lockEvent);
}

// Callers dereference the result unchecked, so index must come from a successful scan or be below
// CountOf.
ComponentEntry *EntryAt(MArray *table, int32_t index)
{
    void *item = nullptr;
    MArrayGetAt(table, index, &item);
    return static_cast<ComponentEntry *>(item);
}

PropertyEntry *PropertyAt(MArray *table, int32_t index)
{
    void *item = nullptr;
    MArrayGetAt(table, index, &item);
    return static_cast<PropertyEntry *>(item);
}

// The count is preset so that a call that writes nothing reads as an empty table.
int32_t CountOf(MArray *table)
{
    int32_t count = 0;
    MArrayGetCount(table, &count);
    return count;
}

// Linear scan that stops at the first id not below the one sought; position
// receives that index (or the count), the result tells whether it matched.
bool FindType(ComponentContext *context, uint32_t typeId, int32_t *position)
{
    const int32_t count = CountOf(context->componentTable);
    int32_t i = 0;
    for (; i < count; ++i) {
        const uint32_t id = EntryAt(context->componentTable, i)->typeId;
        // This relies on the table being in ascending id order. With ids 10, 20 and 30, seeking 20
        // gives position 1 and true, 25 gives 2 and false, 40 gives 3 and false. On a miss, the
        // position is where the id has to be inserted.
        if (id >= typeId) {
            *position = i;
            return id == typeId;
        }
    }
    *position = i;
    return false;
}

// From the newest property down; ids are unique.
int32_t FindProperty(ComponentContext *context, uint32_t id)
{
    for (int32_t i = CountOf(context->propertyTable) - 1; i >= 0; --i) {
        if (PropertyAt(context->propertyTable, i)->id == id) {
            return i;
        }
    }
    return -1;
}

// The data buffer belongs to the entry and goes first, while the entry can still be read. Indices
// and entry pointers obtained before this call must be looked up again. Outside context
// destruction, the caller holds the lock.
void FreeProperty(ComponentContext *context, int32_t index)
{
    PropertyEntry *entry = PropertyAt(context->propertyTable, index);
    MMemFree(context->memoryContext, entry->data);
    MArrayRemoveRange(context->propertyTable, index, 1);
}

// Creates and opens the plug-in manager on first need and keeps it in the context. Returns null
// when its type is not registered, or when creating or opening it fails.
RegistryPluginManager *ObtainPluginManager(ComponentContext *context)
{
    if (context->pluginManager != nullptr) {
        return context->pluginManager;
    }
    int32_t position = 0;
    // ORX_CreateComponent asks this function for the manager whenever a type is missing from the
    // table. Checking for the manager's own type first stops the two from calling each other
    // without end.
    if (!FindType(context, ORX_TYPE_PLUGIN_MANAGER, &position)) {
        return nullptr;
    }
    void *created = nullptr;
    if (ORX_CreateComponent(context, ORX_TYPE_PLUGIN_MANAGER, &created) != M_OK || created == nullptr) {
        return nullptr;
    }
    auto *manager = static_cast<RegistryPluginManager *>(created);
    // Stored before Open runs, so that a call back into the context during Open finds this manager
    // instead of creating a second one.
    context->pluginManager = manager;

    // The stored path is used only when it is a zero-terminated text within
    // its recorded size; anything else falls back to the default key.
    const char *path = nullptr;
    // Must start as null: ORX_GetPropertyPtr also returns M_OK for a value over the limit, and
    // then leaves the pointer alone. A path of 255 characters plus terminator just fits the 256
    // bytes; one character more selects the default.
    void *data = nullptr;
    if (ORX_GetPropertyPtr(context, ORX_PROP_REGISTRY_PATH, &data, kRegistryPathLimit) == M_OK &&
        data != nullptr) {
        const PropertyEntry *entry =
            PropertyAt(context->propertyTable, FindProperty(context, ORX_PROP_REGISTRY_PATH));
        if (std::memchr(data, '\0', static_cast<size_t>(entry->size)) != nullptr) {
            path = static_cast<const char *>(data);
        }
    }
    if (manager->methods->Open(manager, path) != M_OK) {
        // Clearing the cached pointer along with the object lets a later call try again from the
        // start.
        manager->methods->Destroy(manager);
        context->pluginManager = nullptr;
    }
    return context->pluginManager;
}

void FillInfo(const ComponentEntry *entry, ComponentInfo *info)
{
    info->typeId = entry->typeId;
    info->mainType = entry->mainType;
    info->subType = entry->subType;
    info->priority = entry->priority;
}

// Cleans up a context whose creation stopped halfway. It depends on the record having been zeroed,
// since a null member means that part was never made. The record itself goes last because the
// others are reached through it.
void DestroyParts(ComponentContext *context)
{
    if (context->lockEvent != nullptr) {
        MEventClose(context->lockEvent);
    }
    if (context->propertyTable != nullptr) {
        MArrayDestroy(context->propertyTable);
    }
    if (context->componentTable != nullptr) {
        MArrayDestroy(context->componentTable);
    }
    MMemFree(context->memoryContext, context);
}

} // namespace

// Returns the memory context stored as a property, or null if there is none. The limit given to
// ORX_GetPropertyPtr only rules out larger values, so the size is also compared for equality; a
// 4-byte value would otherwise be read as an 8-byte handle. The checks run in order, so the second
// lookup happens only once the property is known to exist.
MemoryContext ComponentContextMemoryProperty(ComponentContext *context)
{
    MemoryContext memory = nullptr;
    void *data = nullptr;
    if (context != nullptr &&
        ORX_GetPropertyPtr(context, ORX_PROP_MEMORY_CONTEXT, &data, sizeof(MemoryContext)) == M_OK &&
        data != nullptr &&
        PropertyAt(context->propertyTable, FindProperty(context, ORX_PROP_MEMORY_CONTEXT))->size ==
            static_cast<int32_t>(sizeof(MemoryContext))) {
        std::memcpy(&memory, data, sizeof(memory));
    }
    return memory;
}

extern "C" {

// The context reports the runtime library's own version.
MResult ORX_ContextGetVersion(uint32_t *major, uint32_t *minor, uint32_t *patch, char *buffer, size_t size)
{
    return MGetLibraryVersion(major, minor, patch, buffer, size);
}

MResult ORX_ContextCreate(MemoryContext memoryContext, ComponentContext **context)
{
    if (context == nullptr) {
        return M_BAD_ARGUMENT;
    }
    auto *created = static_cast<ComponentContext *>(MMemAlloc(memoryContext, sizeof(ComponentContext)));
    if (created == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    // Zeroing gives null tables and event for DestroyParts to test, and starts the registration
    // counter at 0.
    std::memset(created, 0, sizeof(*created));
    created->memoryContext = memoryContext;
    if (MArrayCreate(sizeof(ComponentEntry), memoryContext, &created->componentTable) != M_OK ||
        MArrayCreate(sizeof(PropertyEntry), memoryContext, &created->propertyTable) != M_OK ||
        (created->lockEvent = MEventCreate(M_EVENT_AUTO_RESET)) == nullptr) {
        DestroyParts(created);
        return M_OUT_OF_MEMORY;
    }
    created->lockTimeoutMs = kLockTimeoutMs;
    // The timeout and the free signal must both be in place before the registration below, which
    // takes the lock.
    MEventSet(created->lockEvent);
    ORX_RegisterComponent(created, ORX_TYPE_PLUGIN_MANAGER, ORX_PLUGIN_MANAGER_MAIN_TYPE,
                          ORX_PLUGIN_MANAGER_SUB_TYPE, ORX_PLUGIN_MANAGER_PRIORITY,
                          RegistryPluginManagerCreate);
    *context = created;
    return M_OK;
}

// Runs the optional destroy hook first, while the properties are still intact, then tears down the
// lock, properties, tables and plug-in manager, and finally the record. The context must not be
// used by anyone else from here on.
MResult ORX_ContextDestroy(ComponentContext *context)
{
    if (context == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const int32_t hookData = FindProperty(context, ORX_PROP_DESTROY_HOOK_DATA);
    const int32_t hookFunc = FindProperty(context, ORX_PROP_DESTROY_HOOK_FUNC);
    // The hook needs both properties; with either one missing it is skipped.
    if (hookData >= 0 && hookFunc >= 0) {
        const PropertyEntry *data = PropertyAt(context->propertyTable, hookData);
        const PropertyEntry *func = PropertyAt(context->propertyTable, hookFunc);
        // Only a slot that holds exactly one function address is called.
        if (data->data != nullptr && func->size == static_cast<int32_t>(sizeof(ORX_DestroyHookFn))) {
            ORX_DestroyHookFn hook = nullptr;
            // The property holds the bytes of the function address, so they are copied into a
            // typed pointer instead of being called in place.
            std::memcpy(&hook, func->data, sizeof(hook));
            if (hook != nullptr) {
                hook(data->data);
            }
        }
    }
    if (Lock(context) == M_OK) {
        MEventClose(context->lockEvent);
    }
    context->lockEvent = nullptr;
    // Going from the last entry down means a removal never moves an entry still to be visited.
    for (int32_t i = CountOf(context->propertyTable) - 1; i >= 0; --i) {
        FreeProperty(context, i);
    }
    MArrayDestroy(context->componentTable);
    MArrayDestroy(context->propertyTable);
    // The manager is reached through the context record, so it has to be destroyed before that
    // record is freed.
    if (context->pluginManager != nullptr) {
        context->pluginManager->methods->Destroy(context->pluginManager);
    }
    MMemFree(context->memoryContext, context);
    return M_OK;
}

// Adds a type at its sorted place in the table. A type id already present is refused with
// M_ALREADY_EXISTS and the existing entry stays as it was.
MResult ORX_RegisterComponent(ComponentContext *context, uint32_t typeId, uint32_t mainType, uint32_t subType,
                              uint32_t priority, ComponentCreateFn create)
{
    // A type without a create function could only crash the first creation.
    if (context == nullptr || create == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const MResult locked = Lock(context);
    if (locked != M_OK) {
        return locked;
    }
    int32_t position = 0;
    if (FindType(context, typeId, &position)) {
        Unlock(context);
        return M_ALREADY_EXISTS;
    }
    ComponentEntry entry{};
    entry.typeId = typeId;
    entry.create = create;
    // Table order follows the ids, so this number is what keeps the order of registration. The
    // plug-in manager, registered during context creation, takes 0.
    entry.sequence = context->registrationCount++;
    entry.mainType = mainType;
    entry.subType = subType;
    entry.priority = priority;
    // With ids 10 and 30 in the table, 20 gets position 1 and is inserted before 30, while 40 gets
    // position 2, equal to the count, and is appended.
    const MResult result = position == CountOf(context->componentTable)
                               ? MArrayAppend(context->componentTable, &entry, nullptr)
                               : MArrayInsertAt(context->componentTable, position, &entry);
    Unlock(context);
    return result;
}

MResult ORX_SetRegistryPath(ComponentContext *context, const char *path)
{
    if (context == nullptr || path == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const size_t length = std::strlen(path);
    // Keeps length + 1, which includes the terminator, within the 32-bit size that properties use.
    if (length >= static_cast<size_t>(INT32_MAX)) {
        return M_BAD_ARGUMENT;
    }
    return ORX_SetProperty(context, ORX_PROP_REGISTRY_PATH, path, static_cast<int32_t>(length + 1));
}

// Creates a component from the table, first asking the plug-in manager to load the type if it is
// not registered. The lock is not held during Load, because registering a type takes it.
MResult ORX_CreateComponent(ComponentContext *context, uint32_t typeId, void **component)
{
    if (context == nullptr || component == nullptr) {
        return M_BAD_ARGUMENT;
    }
    int32_t position = 0;
    if (!FindType(context, typeId, &position)) {
        RegistryPluginManager *manager = ObtainPluginManager(context);
        // Success from Load is not enough; the type must also have appeared in the table, since
        // its create function is read from there.
        if (manager == nullptr || manager->methods->Load(manager, typeId) != M_OK ||
            !FindType(context, typeId, &position)) {
            return M_FAILED;
        }
    }
    const MResult locked = Lock(context);
    if (locked != M_OK) {
        return locked;
    }
    // Read again under the lock: the table may have changed since the scan.
    ComponentCreateFn create = nullptr;
    if (FindType(context, typeId, &position)) {
        create = EntryAt(context->componentTable, position)->create;
    }
    // Released before the create function runs, which may itself register types or set properties
    // and would otherwise time out on the lock.
    Unlock(context);
    if (create == nullptr) {
        return M_FAILED;
    }
    return create(context, component);
}

// The buffer must hold the whole recorded size, which can exceed the last value written: after 8
// bytes and then 3 bytes under the same id, a copy still needs room for 8.
MResult ORX_GetPropertyCopy(ComponentContext *context, uint32_t id, void *buffer, int32_t bufferSize)
{
    if (context == nullptr || buffer == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const int32_t index = FindProperty(context, id);
    if (index < 0) {
        return M_FAILED;
    }
    const PropertyEntry *entry = PropertyAt(context->propertyTable, index);
    if (entry->size > bufferSize) {
        return M_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, entry->data, static_cast<size_t>(entry->size));
    return M_OK;
}

// Hands out the context's own buffer, not a copy. The pointer stays valid until the property is
// removed, replaced by a larger value, or the context is destroyed. A value over the limit still
// gives M_OK but leaves the caller's pointer untouched, so callers set it to null beforehand.
MResult ORX_GetPropertyPtr(ComponentContext *context, uint32_t id, void **data, int32_t limit)
{
    if (context == nullptr || data == nullptr || limit < 1) {
        return M_BAD_ARGUMENT;
    }
    const int32_t index = FindProperty(context, id);
    if (index < 0) {
        return M_FAILED;
    }
    const PropertyEntry *entry = PropertyAt(context->propertyTable, index);
    if (entry->size <= limit) {
        *data = entry->data;
    }
    return M_OK;
}

// Stores a copy of the caller's bytes. A value that fits the recorded size overwrites the start of
// the existing buffer and leaves the bytes behind it as they were; a larger one gets a new buffer
// and entry.
MResult ORX_SetProperty(ComponentContext *context, uint32_t id, const void *data, int32_t size)
{
    if (context == nullptr || data == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const MResult locked = Lock(context);
    if (locked != M_OK) {
        return locked;
    }
    MResult result = M_OK;
    const int32_t index = size > 0 ? FindProperty(context, id) : -1;
    // The margin of 3 leaves room for rounding up to a multiple of four below.
    if (size <= 0 || size > INT32_MAX - 3) {
        result = M_BAD_ARGUMENT;
    } else if (index >= 0 && PropertyAt(context->propertyTable, index)->size >= size) {
        // The buffer and its recorded size never shrink.
        std::memcpy(PropertyAt(context->propertyTable, index)->data, data, static_cast<size_t>(size));
    } else {
        if (index >= 0) {
            // The old entry has to go before the new one is appended, or the id would be in the
            // table twice.
            FreeProperty(context, index);
        }
        // Rounds the allocation up to a multiple of four: 5 bytes take 8, and 8 stay 8. The entry
        // records the unrounded size.
        const size_t rounded = (static_cast<size_t>(size) + 3) & ~static_cast<size_t>(3);
        PropertyEntry entry{id, size, MMemAlloc(context->memoryContext, rounded)};
        if (entry.data == nullptr) {
            result = M_OUT_OF_MEMORY;
        } else if ((result = MArrayAppend(context->propertyTable, &entry, nullptr)) != M_OK) {
            // No entry refers to the new buffer when the append fails, so it is freed here.
            MMemFree(context->memoryContext, entry.data);
        } else {
            std::memcpy(entry.data, data, static_cast<size_t>(size));
        }
    }
    Unlock(context);
    return result;
}

MResult ORX_RemoveProperty(ComponentContext *context, uint32_t id)
{
    if (context == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const MResult locked = Lock(context);
    if (locked != M_OK) {
        return locked;
    }
    const int32_t index = FindProperty(context, id);
    if (index >= 0) {
        FreeProperty(context, index);
    }
    Unlock(context);
    return index >= 0 ? M_OK : M_FAILED;
}

// Starts an enumeration that covers the registered types first and then those the plug-in manager
// knows. The iterator must be given back to ORX_EndComponentEnum.
MResult ORX_BeginComponentEnum(ComponentContext *context, ComponentEnumIterator **iterator)
{
    if (context == nullptr || iterator == nullptr) {
        return M_BAD_ARGUMENT;
    }
    auto *created = static_cast<ComponentEnumIterator *>(
        MMemAlloc(context->memoryContext, sizeof(ComponentEnumIterator)));
    if (created == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    created->index = 0;
    created->managerIterator = nullptr;
    RegistryPluginManager *manager = ObtainPluginManager(context);
    // A missing manager, or one that cannot start its own enumeration, is not an error: the null
    // inner iterator limits the walk to the table.
    if (manager != nullptr && manager->methods->BeginEnum(manager, &created->managerIterator) != M_OK) {
        created->managerIterator = nullptr;
    }
    *iterator = created;
    return M_OK;
}

MResult ORX_NextComponent(ComponentContext *context, ComponentEnumIterator *iterator, ComponentInfo *info)
{
    if (context == nullptr || iterator == nullptr || info == nullptr) {
        return M_BAD_ARGUMENT;
    }
    if (iterator->index < CountOf(context->componentTable)) {
        FillInfo(EntryAt(context->componentTable, iterator->index), info);
        ++iterator->index;
        return M_OK;
    }
    if (iterator->managerIterator == nullptr || context->pluginManager == nullptr) {
        // Here M_ALREADY_EXISTS marks the end of the enumeration. When the manager is taking part,
        // its own result code ends it instead.
        return M_ALREADY_EXISTS;
    }
    RegistryPluginManager *manager = context->pluginManager;
    for (;;) {
        const MResult next = manager->methods->Next(manager, iterator->managerIterator, info);
        if (next != M_OK) {
            return next;
        }
        int32_t position = 0;
        // Types that are also in the table were reported in the first phase, so they are skipped
        // here.
        if (!FindType(context, info->typeId, &position)) {
            return M_OK;
        }
    }
}

MResult ORX_EndComponentEnum(ComponentContext *context, ComponentEnumIterator *iterator)
{
    if (context == nullptr || iterator == nullptr) {
        return M_BAD_ARGUMENT;
    }
    if (iterator->managerIterator != nullptr && context->pluginManager != nullptr) {
        // The manager's iterator is ended first, because the pointer to it lives in the memory
        // freed next.
        context->pluginManager->methods->EndEnum(context->pluginManager, iterator->managerIterator);
    }
    MMemFree(context->memoryContext, iterator);
    return M_OK;
}

// A registered type is answered from the table. For others the manager is asked for its
// information, without a Load call from here.
MResult ORX_GetComponentInfo(ComponentContext *context, uint32_t typeId, ComponentInfo *info)
{
    if (context == nullptr || info == nullptr) {
        return M_BAD_ARGUMENT;
    }
    int32_t position = 0;
    if (FindType(context, typeId, &position)) {
        FillInfo(EntryAt(context->componentTable, position), info);
        return M_OK;
    }
    RegistryPluginManager *manager = ObtainPluginManager(context);
    if (manager != nullptr) {
        return manager->methods->GetInfo(manager, typeId, info);
    }
    return M_FAILED;
}

} // extern "C"
