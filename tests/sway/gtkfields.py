#!/usr/bin/python3
# A GTK 3 form for the sway and labwc tests: one entry per argument
# NAME:PURPOSE (a Gtk.InputPurpose name in lower case, e.g. free_form, pin,
# password), from top to bottom. GTK passes each entry's purpose on through
# text-input v3. Return in an entry prints "NAME TEXT" and moves on to the
# next entry; Return in the last one ends the program. NAME:keys is no
# entry but a button, which asks for no input method: every key it gets
# prints "NAME key KEYNAME". With --maximized first, the window asks to be
# maximized and prints "size WIDTH HEIGHT" whenever the compositor gives it
# another size (the room left by the keyboard's exclusive zone).
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def printed_key(widget, event, name):
    print(name, "key", Gdk.keyval_name(event.keyval), flush=True)
    return True


def main():
    window = Gtk.Window(title="gtkfields")
    window.connect("destroy", Gtk.main_quit)
    fields = sys.argv[1:]
    if fields[:1] == ["--maximized"]:
        fields = fields[1:]
        window.maximize()
        last = [None]

        def configured(widget, event):
            size = (event.width, event.height)
            if size != last[0]:
                last[0] = size
                print("size", *size, flush=True)
            return False

        window.connect("configure-event", configured)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
    window.add(box)
    entries = []
    for field in fields:
        name, purpose = field.split(":")
        if purpose == "keys":
            button = Gtk.Button(label=name)
            button.connect("key-press-event", printed_key, name)
            box.pack_start(button, False, False, 0)
            continue
        entry = Gtk.Entry()
        entry.set_input_purpose(getattr(Gtk.InputPurpose, purpose.upper()))
        if purpose in ("pin", "password"):
            entry.set_visibility(False)
        box.pack_start(Gtk.Label(label=name, xalign=0), False, False, 0)
        box.pack_start(entry, False, False, 0)
        entries.append((name, entry))

    def activated(entry, index):
        print(entries[index][0], entry.get_text(), flush=True)
        if index + 1 < len(entries):
            entries[index + 1][1].grab_focus()
        else:
            Gtk.main_quit()

    for index, (_, entry) in enumerate(entries):
        entry.connect("activate", activated, index)
    window.show_all()
    Gtk.main()


main()
