/*
 * Compares interface-class GUIDs and builds the device-interface notices that the notifier sends
 * out for changes in its sound-device lists.
 */
#include "runtime/src/pnp/DevBroadcast.h"

#include <cstring>

bool SameGuid(const plat::Guid& a, const plat::Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

DevBroadcastInterface MakeInterfaceBroadcast(const plat::Guid& classGuid, const std::string& name) {
    DevBroadcastInterface b;
    // A five-byte name gives 37.
    b.size = static_cast<uint32_t>(name.size() + 32);
    b.deviceType = kDbtDevTypeDeviceInterface;
    b.classGuid = classGuid;
    b.name = name;
    return b;
}
