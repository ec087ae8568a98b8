#!/usr/bin/python3
"""A StatusNotifierWatcher for the tray test, on the session bus.

Prints "ready" once it owns org.kde.StatusNotifierWatcher and "registered <title>"
when an item registers. Commands on standard input, one per line:
  labels          -> "labels <label>|<label>|..." of the item's menu (separators as "-")
  click <label>   -> sends the menu item a "clicked" event, then "clicked"; "no item <label>"
                     when the menu has none of that label
  icon            -> "icon <IconName> <IconThemePath>" of the item
  draw <colour>   -> looks the icon up in its theme path as a host does and paints it
                     16 px in that panel colour: "drawn <r> <g> <b> <a>" at its centre,
                     or "not found"
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []


def say(line):
    print(line, flush=True)


def item_property(name):
    owner, path = items[-1]
    reply = bus.call_sync(owner, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                          GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def menu_entries():
    owner, _ = items[-1]
    menu = item_property("Menu")
    reply = bus.call_sync(owner, menu, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _, (_, _, children) = reply.unpack()
    entries = []
    for child_id, properties, _ in children:
        label = "-" if properties.get("type") == "separator" else properties.get("label", "")
        if properties.get("visible", True):
            entries.append((child_id, label))
    return owner, menu, entries


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        service = parameters.unpack()[0]
        items.append((sender, service) if service.startswith("/") else (service, "/StatusNotifierItem"))
        invocation.return_value(None)
        GLib.idle_add(lambda: say("registered " + item_property("Title")) and False)
    else:
        invocation.return_value(None)


def on_get(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [owner + path for owner, path in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    command = line.strip()
    if command == "labels":
        say("labels " + "|".join(label for _, label in menu_entries()[2]))
    elif command.startswith("click "):
        owner, menu, entries = menu_entries()
        wanted = command[len("click "):]
        chosen = [item_id for item_id, label in entries if label == wanted]
        # Not waited for, as a panel does: a quit may end the program before it answers.
        for item_id in chosen:
            bus.call(owner, menu, "com.canonical.dbusmenu", "Event",
                     GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)),
                     None, Gio.DBusCallFlags.NONE, 5000, None, None)
        say("clicked" if chosen else "no item " + wanted)
    elif command == "icon":
        say("icon %s %s" % (item_property("IconName"), item_property("IconThemePath")))
    elif command.startswith("draw "):
        say(drawn(command[len("draw "):]))
    return True


def drawn(colour):
    theme = Gtk.IconTheme.new()
    theme.set_search_path([item_property("IconThemePath")])
    info = theme.lookup_icon(item_property("IconName"), 16, Gtk.IconLookupFlags.FORCE_SIZE)
    if info is None:
        return "not found"
    foreground = Gdk.RGBA()
    foreground.parse(colour)
    pixbuf, _ = info.load_symbolic(foreground, None, None, None)
    pixels = pixbuf.get_pixels()
    centre = (pixbuf.get_height() // 2) * pixbuf.get_rowstride() + (pixbuf.get_width() // 2) * pixbuf.get_n_channels()
    return "drawn " + " ".join(str(value) for value in pixels[centre:centre + 4])


node = Gio.DBusNodeInfo.new_for_xml(WATCHER)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *_: say("ready"), lambda *_: say("error: name lost"))
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                  on_input)
loop.run()
