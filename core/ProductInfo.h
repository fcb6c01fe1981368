#pragma once

namespace Quorvex::ProductInfo
{

/** The product's name and version as CMake's project() states them ("Qelta", "1.0.7"),
    and its maker. Defined once, in the top CMakeLists.txt; the plug-in formats and the
    processor's settings take them from there. */
extern const char* const name;
extern const char* const version;
extern const char* const companyName;

} // namespace Quorvex::ProductInfo
