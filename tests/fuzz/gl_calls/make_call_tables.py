#!/usr/bin/env python3
"""Writes gl_call_tables.inc: each dispatch slot's parameter kinds, read from
the Khronos API headers, and every enum value the headers define.

Usage: make_call_tables.py <dri/gl_function_names.inc> <gl/state/state_query_rows.inc>
                           <gl_call_tables.inc> <gl_calls.dict>

The dictionary holds each call's index as the input encodes it and, for the
enums of the driver's state table, the integer source that names them.

Parameter kinds (one letter a parameter):
  e GLenum        b GLbitfield     n GLuint (a name or an unsigned value)
  i other integer s GLsizei        l 64-bit integer (intptr, sizeiptr, int64)
  f float         d double         c pointer the call reads
  w pointer the call may write     y GLsync          x callback
The driver's own signature letters decide how a value is passed; these only
decide which source a value is drawn from.

A pointer's link names the parameter that states its size (n, bufSize,
maxLength, a getter's count, a buffer upload's size), its element size the
bytes one unit of that size holds ('*' for an array of strings, whose
count is its size): the harness places such a buffer of exactly that size
against a guard page. A pointer GL lets be null
(data, pixels, indices, an attribute pointer, a length or other optional
output, a callback's user value) is marked y, or by the buffer target it may
be an offset into: u pixel unpack, p pixel pack, e element array, a array
buffer; the harness passes null only to those and integer addresses only
to the second, while a buffer is bound to that target. The return kind is v (void),
n (a name), y (a sync), p (a pointer) or i.
"""
import re
import sys

HEADERS = ["/usr/include/GL/gl.h", "/usr/include/GL/glext.h", "/usr/include/GLES/gl.h",
           "/usr/include/GLES/glext.h", "/usr/include/GLES2/gl2.h",
           "/usr/include/GLES2/gl2ext.h", "/usr/include/GLES3/gl32.h"]

INTEGER = {"GLint": "i", "GLshort": "i", "GLbyte": "i", "GLubyte": "i", "GLushort": "i",
           "GLboolean": "i", "GLchar": "i", "GLcharARB": "i", "GLfixed": "i", "GLclampx": "i",
           "GLhandleARB": "n", "GLuint": "n", "GLenum": "e", "GLbitfield": "b", "GLsizei": "s",
           "GLintptr": "l", "GLsizeiptr": "l", "GLintptrARB": "l", "GLsizeiptrARB": "l",
           "GLint64": "l", "GLuint64": "l", "GLint64EXT": "l", "GLuint64EXT": "l",
           "GLfloat": "f", "GLclampf": "f", "GLdouble": "d", "GLclampd": "d", "GLsync": "y",
           "GLhalfNV": "i", "GLvdpauSurfaceNV": "l", "GLeglImageOES": "c",
           "GLeglClientBufferEXT": "c"}


def kind_of(param):
    param = param.strip()
    if param in ("void", ""):
        return None
    if "PROC" in param and "*" not in param:
        return "x"
    if "*" in param or "[" in param:
        # A pointer whose pointee (the text before the first '*') is const is read.
        return "c" if "const" in re.split(r"[*\[]", param)[0] else "w"
    words = [w for w in re.split(r"\W+", param) if w and w != "const"]
    for word in words:
        if word in INTEGER:
            return INTEGER[word]
    return "i"


ELEMENT = {"GLchar": 1, "GLcharARB": 1, "void": 1, "GLubyte": 1, "GLbyte": 1, "GLboolean": 1,
           "GLshort": 2, "GLushort": 2, "GLhalfNV": 2, "GLdouble": 8, "GLint64": 8, "GLuint64": 8,
           "GLint64EXT": 8, "GLuint64EXT": 8, "GLintptr": 8, "GLsizeiptr": 8}


def param_name(param):
    words = re.findall(r"\w+", param)
    return words[-1] if words else ""


def size_link(function, pointer, parts):
    """The index of the parameter stating the pointer's size, and its unit."""
    names = [param_name(p) for p in parts]
    pointee = [w for w in re.findall(r"\w+", parts[pointer].split("*")[0]) if w != "const"]
    element = ELEMENT.get(pointee[-1] if pointee else "void", 4)
    # An array of strings is sized by its count, in strings (unit '*').
    if parts[pointer].count("*") > 1:
        for index, name in enumerate(names):
            if index != pointer and name in ("count", "uniformCount") and kind_of(parts[index]) in "sinl":
                return index, "*"
        return None
    # A pointer to a single written value (a length, a size, a type, a
    # binary's format) is not sized by a parameter.
    if names[pointer] in ("length", "size", "type", "binaryFormat"):
        return None
    candidates = ["n", "bufSize", "bufsize", "maxLength", "maxlength"]
    if function.startswith("glGet"):
        candidates.append("count")
    if re.search(r"Buffer(Sub)?Data", function) and "Clear" not in function:
        candidates.append("size")
    if function.startswith(("glGetn", "glReadn", "glGetProgramBinary")):
        element = 1
    for index, name in enumerate(names):
        if index != pointer and name in candidates and kind_of(parts[index]) in "sinl":
            return index, element
    return None


NULLABLE = {"data", "pixels", "indices", "pointer", "length", "lengths", "userParam", "img",
            "sources", "types", "severities", "messageLog", "image", "row", "column",
            "span", "table"}
# Of those, the images read from or written to a pixel buffer, and the data of
# the calls whose data is an image.
IMAGES = {"pixels", "img", "image", "row", "column", "span", "table"}
IMAGE_DATA = ("Compressed", "Readn", "GetnTexImage")


def null_mark(function, kind, name):
    """'-' not nullable, 'y' nullable, else the target it may be an offset into."""
    # The debug calls' id arrays are optional; other id arrays are not.
    if name == "ids" and "Debug" in function:
        return "y"
    if kind not in "cwx" or name not in NULLABLE:
        return "-"
    # An EGL image is a handle, not a pixel image.
    if "EGLImage" in function:
        return "y"
    if name in IMAGES or (name == "data" and any(w in function for w in IMAGE_DATA)):
        return "p" if kind == "w" else "u"
    # A draw's indices; a multi-draw's are an array of offsets, and the
    # subroutine indices an array the call reads.
    if name == "indices":
        return "e" if "Draw" in function and "MultiDraw" not in function else "-"
    if name == "pointer" and kind == "c":
        return "a"
    return "y"


def describe(function, returns, parts):
    kinds = "".join(kind_of(p) for p in parts)
    nulls = "".join(null_mark(function, k, param_name(p)) for k, p in zip(kinds, parts))
    links = ""
    units = ""
    for index, kind in enumerate(kinds):
        link = size_link(function, index, parts) if kind in "cw" else None
        links += "-" if link is None else "0123456789abcdef"[link[0]]
        units += "-" if link is None else str(link[1])
    ret = returns.replace("GLAPI", "").strip()
    if "*" in ret:
        ret_kind = "p"
    elif "GLsync" in ret:
        ret_kind = "y"
    elif ret == "GLuint" or ret == "GLhandleARB":
        ret_kind = "n"
    elif ret == "void":
        ret_kind = "v"
    else:
        ret_kind = "i"
    return kinds, links, units, ret_kind, nulls


def main():
    slots = re.findall(r'PELO7_GL_SLOT\((\w+), "(\w*)"', open(sys.argv[1]).read())
    prototypes = {}
    enums = {}
    names = {}
    for header in HEADERS:
        text = open(header).read()
        for _, name, params in re.findall(
                r"GL_?API\s+([^;]*?)\s*(?:GL_APIENTRY|GLAPIENTRY|APIENTRY)\s+(gl\w+)\s*\(([^;]*?)\)\s*;",
                text, re.S):
            parts = [p for p in re.sub(r"\s+", " ", params).split(",") if kind_of(p)]
            if name not in prototypes:
                prototypes[name] = describe(name, _, parts)
        for name, value in re.findall(r"#define\s+(GL_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b", text):
            number = int(value, 0)
            if number < 1 << 32 and not re.match(r"GL_(ES_)?VERSION_", name):
                enums.setdefault(number, name)
                names.setdefault(name, number)
    state_enums = re.findall(r"PELO7_STATE_ROW\((GL_\w+),", open(sys.argv[2]).read())
    with open(sys.argv[3], "w") as out:
        out.write("// Written by make_call_tables.py from the Khronos API headers.\n")
        out.write("// PELO7_CALL(name, parameter kinds, size links, element sizes, return kind,\n")
        out.write("// nullable pointers)\n")
        out.write("// in slot order; a slot the headers do not declare follows its dispatch\n")
        out.write("// signature.\n")
        for name, signature in slots:
            row = prototypes.get(name)
            if row is None or len(row[0]) != len(signature):
                # An alias with a vendor suffix takes its core name's kinds.
                row = prototypes.get(re.sub(r"[A-Z]+$", "", name))
            if row is None or len(row[0]) != len(signature):
                kinds = "".join({"i": "i", "p": "w", "f": "f", "d": "d"}[c] for c in signature)
                row = (kinds, "-" * len(kinds), "-" * len(kinds), "i", "-" * len(kinds))
            out.write(f'PELO7_CALL({name}, "{row[0]}", "{row[1]}", "{row[2]}", \'{row[3]}\', "{row[4]}")\n')
        out.write("// PELO7_ENUM(value, name): every value the headers define, once.\n")
        for number in sorted(enums):
            out.write(f"PELO7_ENUM(0x{number:X}u, {enums[number]})\n")
        out.write("// PELO7_ENUM_NAME(name, value): every name the headers define.\n")
        for name in sorted(names):
            out.write(f"PELO7_ENUM_NAME({name}, 0x{names[name]:X}u)\n")
    index_of = {enums[number]: i for i, number in enumerate(sorted(enums))}
    with open(sys.argv[4], "w") as out:
        out.write("# The GL call fuzz target's dictionary, written by make_call_tables.py.\n")
        for index, (name, _) in enumerate(slots):
            out.write(f'{name}="\\x{index & 0xff:02x}\\x{index >> 8:02x}"\n')
        for name in dict.fromkeys(state_enums):
            if name in index_of:
                i = index_of[name]
                out.write(f'{name}="\\x00\\x{i & 0xff:02x}\\x{i >> 8:02x}"\n')


if __name__ == "__main__":
    main()
