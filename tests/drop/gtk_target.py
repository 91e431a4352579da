#!/usr/bin/python3
# A GTK 3 window that takes dropped files as copies the way a file manager does, for the shelf's
# end-to-end tests: it reads the offered files while the drag is over it and answers (takes or
# refuses the drag) only once it has looked at them, 0.4 s later, then reads them again at the drop.
#   gtk_target.py X Y W H [plain]
# With "plain" it is instead a window with a frame (named "gtk-drop-target") that leaves the drag to
# GTK's own drop handling, which answers at once and reads the files at the drop.
# Prints "ready" once shown, "entered" when a drag first comes over it, "dropped <path>" for each
# file dropped and "drop ended" once a drop was handled (files or none).
import sys
from urllib.parse import unquote, urlparse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, w, h = (int(v) for v in sys.argv[1:5])
plain = sys.argv[5:6] == ["plain"]
URI_LIST = Gdk.Atom.intern("text/uri-list", False)
# What is known of the drag over the window: its context, whether its files were asked for, the
# files, and whether they are asked for at the drop.
drag = {"context": None, "asked": False, "files": None, "dropping": False}


def say(line):
    print(line, flush=True)


def follow(ctx):
    if drag["context"] is not ctx:
        drag.update(context=ctx, asked=False, files=None, dropping=False)
        say("entered")


def on_motion(widget, ctx, px, py, time):
    follow(ctx)
    if drag["files"] is None:
        if not drag["asked"]:
            drag["asked"] = True
            widget.drag_get_data(ctx, URI_LIST, time)
        return True  # answered once the files are known
    Gdk.drag_status(ctx, Gdk.DragAction.COPY if drag["files"] else 0, time)
    return True


def on_drop(widget, ctx, px, py, time):
    follow(ctx)
    drag["dropping"] = True
    widget.drag_get_data(ctx, URI_LIST, time)
    return True


def on_received(widget, ctx, px, py, data, info, time):
    files = [unquote(urlparse(uri).path) for uri in data.get_uris() or [] if uri.startswith("file:")]
    if not drag["dropping"]:
        # Looked at (a file manager checks the files' kinds and the room for them) before it answers.
        def answer():
            if drag["context"] is ctx and not drag["dropping"]:
                drag["files"] = files
                Gdk.drag_status(ctx, Gdk.DragAction.COPY if files else 0, time)
            return False

        GLib.timeout_add(400, answer)
        return
    for path in files:
        say("dropped " + path)
    say("drop ended")
    Gtk.drag_finish(ctx, bool(files), False, time)
    drag.update(context=None, asked=False, files=None, dropping=False)


def on_plain_motion(widget, ctx, px, py, time):
    follow(ctx)
    return False  # GTK's own handling answered (it tells only a drag it takes)


def on_plain_received(widget, ctx, px, py, data, info, time):
    for uri in data.get_uris() or []:
        if uri.startswith("file:"):
            say("dropped " + unquote(urlparse(uri).path))
    say("drop ended")
    drag.update(context=None)


window = Gtk.Window(type=Gtk.WindowType.TOPLEVEL if plain else Gtk.WindowType.POPUP)
window.set_title("gtk-drop-target")
window.move(x, y)
window.set_default_size(w, h)
area = Gtk.EventBox()
area.set_size_request(w, h)
area.override_background_color(Gtk.StateFlags.NORMAL, Gdk.RGBA(0.3, 0.7, 0.4, 1))
if plain:
    area.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    area.connect("drag-motion", on_plain_motion)
    area.connect("drag-data-received", on_plain_received)
else:
    area.drag_dest_set(0, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    area.connect("drag-motion", on_motion)
    area.connect("drag-drop", on_drop)
    area.connect("drag-data-received", on_received)
window.add(area)
window.connect("map-event", lambda *a: say("ready"))
window.show_all()
Gtk.main()
