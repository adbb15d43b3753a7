// A plug-in library for the plug-in manager's tests: registers one type
// whose component is a fixed token.
#include "runtime/componentcontext.h"

namespace
{

int token = 42;

MResult CreateToken(ComponentContext * /*context*/, void **component)
{
    *component = &token;
    return M_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) MResult ORX_RegisterComponents(ComponentContext *context)
{
    return ORX_RegisterComponent(context, 0x7E570001u, 7, 8, 9, CreateToken);
}
