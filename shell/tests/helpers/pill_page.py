#!/usr/bin/python3
"""Reads the pill's page in a running vorn through the accessibility bus, as a
screen reader would: waits until the picker's list "Conversations" is on
screen and holds an item that starts with TITLE, then prints the picker's
header lines and its list items, one per line, and exits 0. Exits 1 when that
does not happen within the time given (seconds, default 120: a web page's
accessibility tree on a loaded machine takes its time). With --typed TEXT it
also waits for the picker to show TEXT typed as its filter, with only items
that start with TITLE left.

With --says TEXT COUNT it waits instead until COUNT of vorn's pages (home,
the picker) show a paragraph that reads TEXT, and prints each page's
paragraphs. With --described TEXT it waits until the picker's filter field
(the combo box "Filter conversations") is described by TEXT, as a screen
reader in the field says it, and prints the description.

Usage: pill_page.py [--typed TEXT] TITLE [TIMEOUT]
       pill_page.py --says TEXT COUNT [TIMEOUT]
       pill_page.py --described TEXT [TIMEOUT]
Toolkit accessibility must be switched on on the session bus before vorn
starts (org.a11y.Status IsEnabled).
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def text_of(node):
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)) or ""
    except Exception:
        return ""


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    found = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            found.append(child)
    return found


def find(node, test, depth=0):
    """Every node under `node` (itself included) that passes `test`."""
    if depth > 60:
        return []
    try:
        hit = test(node)
    except Exception:
        hit = False
    out = [node] if hit else []
    for child in children(node):
        out += find(child, test, depth + 1)
    return out


def picker_lines():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app.get_name() != "vorn":
            continue
        for document in find(app, lambda n: n.get_role_name() == "document web"):
            lists = find(document, lambda n: n.get_role_name() == "list box" and n.get_name() == "Conversations")
            if not lists:
                continue
            items = [i.get_name() for i in find(lists[0], lambda n: n.get_role_name() == "list item")]
            # Read after the items: the header says what the list holds.
            header = [text_of(p) for p in find(document, lambda n: n.get_role_name() == "paragraph")]
            return [line for line in header if line], items
    return [], []


def page_paragraphs():
    """The paragraphs of each of vorn's pages (alerts among them), one list per
    page."""
    pages = []
    desktop = Atspi.get_desktop(0)
    roles = ("paragraph", "alert", "notification")
    for app in children(desktop):
        if app.get_name() != "vorn":
            continue
        for document in find(app, lambda n: n.get_role_name() == "document web"):
            lines = [text_of(p) for p in find(document, lambda n: n.get_role_name() in roles)]
            pages.append([line for line in lines if line])
    return pages


def wait_until_said(text, count, timeout):
    end = time.monotonic() + timeout
    pages = []
    while time.monotonic() < end:
        pages = page_paragraphs()
        saying = [page for page in pages if text in page]
        if len(saying) >= count:
            for page in saying:
                print("page: " + " | ".join(page))
            return 0
        time.sleep(0.2)
    print("%d page(s) said %r, not %d; the pages: %r" % (len([p for p in pages if text in p]), text, count, pages),
          file=sys.stderr)
    for line in outline():
        print("  " + line, file=sys.stderr)
    return 1


def field_descriptions():
    """The descriptions of the picker's filter field in each of vorn's pages."""
    found = []
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app.get_name() != "vorn":
            continue
        for field in find(app, lambda n: n.get_role_name() == "combo box" and n.get_name() == "Filter conversations"):
            try:
                found.append(field.get_description() or "")
            except Exception:
                found.append("")
    return found


def wait_until_described(text, timeout):
    end = time.monotonic() + timeout
    found = []
    while time.monotonic() < end:
        found = field_descriptions()
        if any(text in description for description in found):
            print("described: " + " | ".join(found))
            return 0
        time.sleep(0.2)
    print("the filter field is not described by %r; its descriptions: %r" % (text, found), file=sys.stderr)
    for line in outline():
        print("  " + line, file=sys.stderr)
    return 1


def outline(limit=120):
    """The vorn application's accessible tree as indented "role 'name'" lines,
    to tell on failure what the page showed instead."""
    lines = []

    def walk(node, depth):
        if len(lines) >= limit or depth > 40:
            return
        try:
            role, name = node.get_role_name(), node.get_name()
        except Exception as error:
            lines.append("  " * depth + "(unreadable: %s)" % error)
            return
        lines.append("  " * depth + "%s %r" % (role, name))
        for child in children(node):
            walk(child, depth + 1)

    desktop = Atspi.get_desktop(0)
    apps = children(desktop)
    lines.append("applications: %r" % [app.get_name() for app in apps])
    for app in apps:
        if app.get_name() == "vorn":
            walk(app, 0)
    return lines


def main():
    if len(sys.argv) < 2 or sys.argv[1] == "--help":
        print(__doc__.strip())
        return 0 if len(sys.argv) >= 2 else 2
    args = sys.argv[1:]
    if args[0] == "--says" and len(args) >= 3:
        return wait_until_said(args[1], int(args[2]), float(args[3]) if len(args) > 3 else 120.0)
    if args[0] == "--described" and len(args) >= 2:
        return wait_until_described(args[1], float(args[2]) if len(args) > 2 else 120.0)
    typed = None
    if len(args) > 1 and args[0] == "--typed":
        typed = args[1]
        args = args[2:]
    title = args[0]
    timeout = float(args[1]) if len(args) > 1 else 120.0
    end = time.monotonic() + timeout
    header, items = [], []
    while time.monotonic() < end:
        header, items = picker_lines()
        listed = any(item.startswith(title) for item in items)
        if typed is not None:
            listed = listed and header[:1] == [typed] and all(item.startswith(title) for item in items)
        if listed:
            for line in header:
                print("header: " + line)
            for item in items:
                print("item: " + item)
            return 0
        time.sleep(0.2)
    print("no list item starting with %r; header %r, items %r" % (title, header, items), file=sys.stderr)
    for line in outline():
        print("  " + line, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
