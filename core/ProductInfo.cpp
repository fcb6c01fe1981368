/*
 * Turns three macros from the build into linkable constants; the header's extern declarations keep
 * these const pointers from being private here.
 */
#include "core/ProductInfo.h"

#if ! (defined(QELTA_PRODUCT_NAME) && defined(QELTA_PRODUCT_VERSION) && defined(QELTA_COMPANY_NAME))
#error "core/CMakeLists.txt passes the product's name, version and maker"
#endif

namespace Quorvex::ProductInfo
{

const char* const name = QELTA_PRODUCT_NAME;
const char* const version = QELTA_PRODUCT_VERSION;
const char* const companyName = QELTA_COMPANY_NAME;

} // namespace Quorvex::ProductInfo
