"""A desktop settings portal for bench/run that asks for reduced motion: owns
org.freedesktop.portal.Desktop on the session bus and answers its Settings interface with
"org.gnome.desktop.interface" "enable-animations" false and "org.freedesktop.appearance"
"color-scheme" 0 (no preference, so the program keeps its own choice of light or dark). Prints
"ready" once the name is owned and answers calls until it is ended. Needs the system's python3
with python3-dbus and python3-gi."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"

VALUES = {
    "org.gnome.desktop.interface": {"enable-animations": dbus.Boolean(False)},
    "org.freedesktop.appearance": {"color-scheme": dbus.UInt32(0)},
}


class Settings(dbus.service.Object):
    def value(self, namespace, key):
        try:
            return VALUES[namespace][key]
        except KeyError:
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")

    # Read answers the value inside one more variant, as the portal's first version does.
    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        value = self.value(namespace, key)
        return type(value)(value, variant_level=1)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self.value(namespace, key)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        return dbus.Dictionary({ns: dbus.Dictionary(values, signature="sv") for ns, values in VALUES.items()
                                if not namespaces or ns in namespaces}, signature="sa{sv}")

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Settings(bus, PATH)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    del name
    return 0


if __name__ == "__main__":
    sys.exit(main())
