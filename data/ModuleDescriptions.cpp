/*
 * Looks up a module's embedded text by type id: the prefix is checked and cut off, then the table
 * is searched from the start for the rest. The module list is included twice, first to declare
 * each text and its size, then to fill the table, so both follow from one list.
 */
#include "data/ModuleDescriptions.h"

#include <cstring>

namespace Quorvex::BuiltInData
{

// The embedded texts, one per file of data/modules/.
#define QELTA_MODULE_DESCRIPTION(name)                      \
    extern const unsigned char moduleDescription_##name[];  \
    extern const int moduleDescription_##name##Size;
#include "ModuleDescriptionList.inc"
#undef QELTA_MODULE_DESCRIPTION

namespace
{
    struct ModuleDescriptionEntry
    {
        const char* name;            // the type id without its "qx_cppfx_" prefix
        const unsigned char* text;
        // A pointer, because the value is defined elsewhere and is read only at lookup.
        const int* size;
    };

    const ModuleDescriptionEntry moduleDescriptions[] =
    {
       #define QELTA_MODULE_DESCRIPTION(name) { #name, moduleDescription_##name, &moduleDescription_##name##Size },
       #include "ModuleDescriptionList.inc"
       #undef QELTA_MODULE_DESCRIPTION
    };

    constexpr char typeIdPrefix[] = "qx_cppfx_";
    // Leaves out the terminating zero: 10 - 1 = 9.
    constexpr size_t typeIdPrefixLength = sizeof (typeIdPrefix) - 1;
}

const char* getModuleDescription (const char* typeId, int& sizeOut) noexcept
{
    sizeOut = 0;

    if (typeId == nullptr || std::strncmp (typeId, typeIdPrefix, typeIdPrefixLength) != 0)
        return nullptr;

    const auto* name = typeId + typeIdPrefixLength;

    for (const auto& entry : moduleDescriptions)
    {
        if (std::strcmp (name, entry.name) == 0)
        {
            sizeOut = *entry.size;
            return reinterpret_cast<const char*> (entry.text);
        }
    }

    return nullptr;
}

} // namespace Quorvex::BuiltInData
