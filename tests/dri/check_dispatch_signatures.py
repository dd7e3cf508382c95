#!/usr/bin/env python3
"""Checks the parameter signatures of the GL dispatch table against the
installed GL API headers: every slot whose function has a prototype in one of the
headers must have one letter per parameter ("p" for pointers, sync objects,
callbacks and EGL images, "f" float, "d" double, "i" everything else).
Usage: check_dispatch_signatures.py TABLE HEADER..."""
import re
import sys

POINTER_TYPES = {
    "GLsync", "GLDEBUGPROC", "GLDEBUGPROCARB", "GLDEBUGPROCKHR", "GLDEBUGPROCAMD",
    "GLeglImageOES", "GLeglClientBufferEXT", "GLVULKANPROCNV",
}
FLOAT_TYPES = {"GLfloat", "GLclampf", "float"}
DOUBLE_TYPES = {"GLdouble", "GLclampd", "double"}

PROTOTYPE = re.compile(
    r"^\s*(?:GLAPI|GL_APICALL)\s+[^;(]*?\b(?:APIENTRY|GL_APIENTRY)\s+(gl\w+)\s*\(([^)]*)\)\s*;",
    re.MULTILINE | re.DOTALL)
SLOT = re.compile(r'^PELO7_GL_SLOT\((\w+),\s*"([^"]*)"', re.MULTILINE)


def letter(parameter):
    parameter = parameter.strip()
    if "*" in parameter or "[" in parameter:
        return "p"
    words = re.findall(r"\w+", parameter)
    if any(word in POINTER_TYPES for word in words):
        return "p"
    if any(word in FLOAT_TYPES for word in words):
        return "f"
    if any(word in DOUBLE_TYPES for word in words):
        return "d"
    return "i"


def signature(parameters):
    parameters = " ".join(parameters.split())
    if parameters in ("", "void"):
        return ""
    return "".join(letter(p) for p in parameters.split(","))


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as table:
        slots = SLOT.findall(table.read())
    prototypes = {}
    for header in argv[2:]:
        with open(header, encoding="utf-8", errors="replace") as source:
            for name, parameters in PROTOTYPE.findall(source.read()):
                prototypes.setdefault(name, signature(parameters))
    checked = 0
    wrong = []
    for name, actual in slots:
        expected = prototypes.get(name)
        if expected is None:
            continue
        checked += 1
        if actual != expected:
            wrong.append(f"{name}: table \"{actual}\", headers \"{expected}\"")
    for line in wrong:
        print(line)
    print(f"{checked} of {len(slots)} slots have a prototype; {len(wrong)} differ")
    if checked == 0:
        return 1
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
