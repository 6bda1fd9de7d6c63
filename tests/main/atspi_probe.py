#!/usr/bin/env python3
"""What a screen reader sees of one application on the accessibility bus (AT-SPI).

Started with the application's process id; answers one JSON line on standard output for each
command line read from standard input:

  tree            the application's accessible objects, depth first, each with its depth, role,
                  name, description, states, value (with its range) and text
  events          the events heard since the last `events`, once every event that the
                  application sent before this command has arrived
  key NAME...     presses keys as the keyboard does (X's key synthesis): Tab, Shift+Tab,
                  Return, space, Escape, or text:SOMETHING to type SOMETHING
  quit            ends

The first line it writes, {"ready": true}, says that it listens.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = (
    "focus:",
    "object:state-changed:focused",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
    "object:state-changed:checked",
    "object:state-changed:expanded",
    "object:state-changed:busy",
    "window:activate",
)

KEYS = {
    "Tab": 0xFF09,
    "Return": 0xFF0D,
    "space": 0x20,
    "Escape": 0xFF1B,
}
SHIFT = 0xFFE1
LEFT_TAB = 0xFE20


def states(accessible):
    return sorted(Atspi.StateType(s).value_nick for s in accessible.get_state_set().get_states())


def describe(accessible):
    node = {
        "role": accessible.get_role_name(),
        "name": accessible.get_name() or "",
        "description": accessible.get_description() or "",
        "states": states(accessible),
    }
    interfaces = accessible.get_interfaces()
    if "Value" in interfaces:
        node["value"] = Atspi.Value.get_current_value(accessible)
        node["minimum"] = Atspi.Value.get_minimum_value(accessible)
        node["maximum"] = Atspi.Value.get_maximum_value(accessible)
    if "Text" in interfaces:
        node["text"] = Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
    return node


class Probe:
    def __init__(self, pid):
        self.pid = pid
        self.heard = []
        self.listener = Atspi.EventListener.new(self.hear)
        for event in EVENTS:
            self.listener.register(event)

    def application(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(index)
            try:
                if child is not None and child.get_process_id() == self.pid:
                    return child
            except GLib.Error:
                continue  # an application that went away meanwhile
        return None

    def hear(self, event):
        entry = {"type": event.type, "detail": event.detail1}
        try:
            entry.update(describe(event.source))
        except Exception as error:
            entry["error"] = repr(error)
        self.heard.append(entry)

    def tree(self):
        application = self.application()
        if application is None:
            return {"tree": None}
        application.clear_cache()
        nodes = []

        def walk(accessible, depth):
            try:
                node = describe(accessible)
                count = accessible.get_child_count()
            except GLib.Error as error:
                nodes.append({"depth": depth, "error": str(error)})
                return
            node["depth"] = depth
            nodes.append(node)
            for index in range(count):
                child = accessible.get_child_at_index(index)
                if child is not None:
                    walk(child, depth + 1)

        walk(application, 0)
        return {"tree": nodes}

    def events(self):
        # A call answered by the application comes after every event it sent before: once it
        # is answered and the queue is drained, every such event has been heard.
        application = self.application()
        if application is not None:
            application.clear_cache()
            application.get_child_count()
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        heard, self.heard = self.heard, []
        return {"events": heard}

    @staticmethod
    def key(names):
        for name in names:
            if name.startswith("text:"):
                Atspi.generate_keyboard_event(0, name[5:], Atspi.KeySynthType.STRING)
            elif name == "Shift+Tab":
                Atspi.generate_keyboard_event(SHIFT, None, Atspi.KeySynthType.PRESS | Atspi.KeySynthType.SYM)
                Atspi.generate_keyboard_event(LEFT_TAB, None, Atspi.KeySynthType.SYM)
                Atspi.generate_keyboard_event(SHIFT, None, Atspi.KeySynthType.RELEASE | Atspi.KeySynthType.SYM)
            else:
                Atspi.generate_keyboard_event(KEYS[name], None, Atspi.KeySynthType.SYM)
        return {"keys": names}

    def answer(self, line):
        words = line.split()
        if not words:
            return None
        if words[0] == "tree":
            return self.tree()
        if words[0] == "events":
            return self.events()
        if words[0] == "key":
            return self.key(words[1:])
        if words[0] == "quit":
            loop.quit()
            return {"quit": True}
        return {"error": "unknown command " + words[0]}


def main():
    probe = Probe(int(sys.argv[1]))

    def read(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            reply = probe.answer(line)
        except Exception as error:  # reported, so that the test shows it and goes on
            reply = {"error": repr(error)}
        if reply is not None:
            print(json.dumps(reply), flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, read)
    print(json.dumps({"ready": True}), flush=True)
    loop.run()


loop = GLib.MainLoop()

if __name__ == "__main__":
    main()
