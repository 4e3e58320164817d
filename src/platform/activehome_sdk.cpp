#include "platform/activehome_sdk.h"

namespace lumidor {

std::unique_ptr<IActiveHomeSdk> CreateActiveHomeSdk()
{
    return nullptr;
}

} // namespace lumidor
