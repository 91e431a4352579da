#pragma once

#include <QLatin1String>

// The fixed names of the MPRIS players on the session bus.
namespace tavrenhold::mprisbus {

// Every player's well-known name starts with this ("org.mpris.MediaPlayer2.mpv").
inline constexpr QLatin1String prefix("org.mpris.MediaPlayer2.");
// The one object every player exports.
inline constexpr QLatin1String path("/org/mpris/MediaPlayer2");
inline constexpr QLatin1String rootInterface("org.mpris.MediaPlayer2");
inline constexpr QLatin1String playerInterface("org.mpris.MediaPlayer2.Player");
// The standard interface its properties are read (Get, GetAll) and watched (PropertiesChanged) through.
inline constexpr QLatin1String propertiesInterface("org.freedesktop.DBus.Properties");

} // namespace tavrenhold::mprisbus
