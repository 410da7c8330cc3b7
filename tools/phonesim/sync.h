#pragma once
// The sync: service of adbd: STAT, STA2/LST2, LIST, SEND, RECV and QUIT on one stream, as
// `adb push` and `adb pull` speak it. Writable below /sdcard/ and /data/local/tmp/.
#include "adb_transport.h"

namespace phonesim {

Task<> serve_sync(Device& device, std::shared_ptr<AdbStream> s);

} // namespace phonesim
