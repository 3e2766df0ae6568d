// The bootstrap's settings block: a resource of the executable (custom type
// 260, id 3, 1024 bytes beginning "KVPLS") that the packaging tool may
// replace and the bootstrap copies unread into SETUP.PKG. Its default is
// written by make_settings.sh and named in qstboot.rc.
#ifndef BOOTSTRAP_SETTINGS_BLOCK_H
#define BOOTSTRAP_SETTINGS_BLOCK_H

#include <cstdint>

constexpr uint16_t kSettingsType = 260;
constexpr uint16_t kSettingsId = 3;
constexpr uint32_t kSettingsSize = 1024;

#endif
