#pragma once

/** The built-in description texts of the effect modules, compiled from data/modules/. */
namespace Quorvex::BuiltInData
{
    /** The description text of a module type: a JSON object in UTF-8 with the keys
        "moduleName", "category", "description" and "tooltips".

        Returns the text (followed by a zero byte) and sets sizeOut to its length in bytes,
        the zero not counted; for a null or unknown type id returns null and sets sizeOut
        to 0. The text lives as long as the program. Allocates nothing and takes no lock.
    */
    const char* getModuleDescription (const char* typeId, int& sizeOut) noexcept;
}
