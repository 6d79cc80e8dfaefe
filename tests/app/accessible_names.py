"""Prints the role and name of every list, tree and drop-down of the
running program's windows, one "role<TAB>name" line each, as a screen
reader finds them on the accessibility bus: a control's name, or, where a
label stands for it (as for a drop-down, whose name is its entry), the
label's.

usage: accessible_names.py APPLICATION_NAME [SECONDS]
"""
import sys
import time

import pyatspi

WANTED = {
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX,
    pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_COMBO_BOX,
}


def application(name, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def spoken_name(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                if relation.getTarget(i).name:
                    return relation.getTarget(i).name
    return node.name


def walk(node, found, depth=0):
    if node is None or depth > 40:
        return
    if node.getRole() in WANTED:
        found.append((node.getRoleName(), spoken_name(node)))
        return  # the entries of a list are not wanted
    for child in node:
        walk(child, found, depth + 1)


def main():
    app = application(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 10)
    if app is None:
        print("no application %r on the accessibility bus" % sys.argv[1], file=sys.stderr)
        return 1
    found = []
    walk(app, found)
    for role, name in found:
        print("%s\t%s" % (role, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
