#!/usr/bin/python3
"""Writes a consumer that uses every function the installed headers declare and do not define.

usage: export_check.py INCLUDE_DIR OUT_DIR

Every header under INCLUDE_DIR/tesmar is parsed with libclang (python3-clang).

- Free functions (declared at namespace scope): the consumer takes each one's address through a
  cast to its exact type, so every overload is named.
- Classes: every member the header declares without a definition (constructors, the destructor,
  member functions, virtual or not, static or not, and static data members, of every access)
  is referenced the way a call from the host would reference it: a constructor through `new`,
  a function through a qualified call (which names the function itself, not a vtable slot), a
  static data member through its address. These go into members.cpp, which is compiled with
  -fno-access-control, because an inline public member may call a private one and a class that
  is not exported hides them all.

The linker then has to find each one in the library, so a function or a class that the shared
library does not export fails the link with its name. Each header is also compiled on its own,
so one that needs a header that is not installed fails too.

The lists are made from the headers at test time: a function or class added to an installed
header is checked without anyone having to remember it.
"""
import pathlib
import sys

import clang.cindex as ci

K = ci.CursorKind

# Functions no consumer may take the address of (none yet): name them here with the reason.
NOT_ADDRESSABLE = {}

CLASS_KINDS = (K.CLASS_DECL, K.STRUCT_DECL)
MEMBER_FUNCTION_KINDS = (K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION)


def qualified(cursor):
    parts = []
    c = cursor
    while c is not None and c.kind != K.TRANSLATION_UNIT:
        parts.append(c.spelling)
        c = c.semantic_parent
    return "::" + "::".join(reversed(parts))


def defaulted_or_deleted(cursor):
    tokens = [t.spelling for t in cursor.get_tokens()]
    return len(tokens) >= 2 and tokens[-2] == "=" and tokens[-1] in ("default", "delete")


def needs_symbol(member):
    """Whether a member declared in a class needs a definition from the library."""
    if member.kind == K.VAR_DECL:
        return member.get_definition() is None
    if member.kind == K.CXX_METHOD and member.is_pure_virtual_method():
        return False
    if defaulted_or_deleted(member):
        return False
    return member.get_definition() is None


def param(type_):
    # type_identity spells any type as a declarator (function pointers included).
    return f"std::type_identity_t<{type_.get_canonical().spelling}>"


def member_use(cls, member):
    """A line that makes the consumer reference `member` of class `cls`, or None."""
    name = qualified(cls)
    if member.kind == K.VAR_DECL:
        return f"Use(&{name}::{member.spelling});"
    args = list(member.get_arguments())
    params = [f"{param(a.type)} a{i}" for i, a in enumerate(args)]
    forwarded = ", ".join(f"static_cast<{param(a.type)}&&>(a{i})" for i, a in enumerate(args))
    if member.kind == K.CONSTRUCTOR:
        if cls.is_abstract_record():
            return None  # made only as a base; a derived class's constructor calls it
        return f"Use(+[]({', '.join(params)}) {{ return new {name}({forwarded}); }});"
    if member.kind == K.DESTRUCTOR:
        return f"Use(+[]({name}* self) {{ self->{name}::{member.spelling}(); }});"
    if member.is_static_method():
        return f"Use(+[]({', '.join(params)}) -> decltype(auto) {{ return {name}::{member.spelling}({forwarded}); }});"
    const = " const" if member.is_const_method() else ""
    self = f"{name}{const}* self"
    return (f"Use(+[]({', '.join([self] + params)}) -> decltype(auto) "
            f"{{ return self->{name}::{member.spelling}({forwarded}); }});")


def declarations(header, include_dir):
    tu = ci.Index.create().parse(str(header), args=["-x", "c++", "-std=c++20", "-I" + str(include_dir)])
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    if errors:
        raise SystemExit(f"{header}: " + "; ".join(str(d) for d in errors))
    functions, members = [], []

    def walk_class(cls):
        for m in cls.get_children():
            if m.kind in CLASS_KINDS and m.is_definition():
                walk_class(m)
            elif m.kind == K.FUNCTION_TEMPLATE:
                continue  # member templates are instantiated in the library's own sources
            elif (m.kind in MEMBER_FUNCTION_KINDS or m.kind == K.VAR_DECL) and needs_symbol(m):
                use = member_use(cls, m)
                if use:
                    members.append((m.get_usr(), f"{qualified(m)}\t{m.type.spelling}", use))

    def walk(cursor):
        for c in cursor.get_children():
            if c.location.file is None or pathlib.Path(c.location.file.name) != header:
                continue
            if c.kind == K.NAMESPACE:
                if c.spelling:  # anonymous namespaces hold nothing a host can call
                    walk(c)
            elif c.kind == K.LINKAGE_SPEC:
                walk(c)
            elif c.kind == K.FUNCTION_DECL:
                functions.append((c.get_usr(), qualified(c), c.type.spelling))
            elif c.kind == K.FUNCTION_TEMPLATE:
                raise SystemExit(f"{header}: {qualified(c)} is a template; list its instances here")
            elif c.kind in CLASS_KINDS and c.is_definition():
                walk_class(c)
            # Class templates are defined wholly in their headers.

    walk(tu.cursor)
    return functions, members


def main():
    include_dir = pathlib.Path(sys.argv[1]).resolve()
    out = pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    headers = sorted((include_dir / "tesmar").rglob("*.h"))
    if not headers:
        raise SystemExit(f"no headers under {include_dir}/tesmar")

    seen, seen_members = {}, {}
    for h in headers:
        functions, members = declarations(h, include_dir)
        for usr, name, type_ in functions:
            seen.setdefault(usr, (name, type_, h.relative_to(include_dir)))
        for usr, label, use in members:
            seen_members.setdefault(usr, (label, use, h.relative_to(include_dir)))
    uses = [v for v in seen.values() if v[0] not in NOT_ADDRESSABLE]
    uses.sort()
    member_uses = sorted(seen_members.values())

    for i, h in enumerate(headers):
        rel = h.relative_to(include_dir).as_posix()
        (out / f"header_{i:03}.cpp").write_text(f"// {rel} compiles on its own.\n#include <{rel}>\n")

    includes = [f"#include <{h.relative_to(include_dir).as_posix()}>" for h in headers]
    prelude = ["#include <cstdint>", "#include <cstdio>", "#include <type_traits>"] + includes + [
        "", "volatile std::uintptr_t g_Address = 0;",
        "template <class F> void Use(F* f) { g_Address = reinterpret_cast<std::uintptr_t>(f); }", ""]

    lines = ["// Generated by export_check.py: the address of every free function of the installed headers.",
             *prelude, "void UseMembers();", "", "int main() {"]
    for name, type_, header in uses:
        lines.append(f"    Use(static_cast<std::add_pointer_t<{type_}>>(&{name})); // {header}")
    lines += ["    UseMembers();",
              f'    std::printf("exports ok: {len(uses)} functions and {len(member_uses)} members '
              f'of {len(headers)} headers\\n");', "    return 0;", "}", ""]
    (out / "exports.cpp").write_text("\n".join(lines))

    # Declared here, defined in exports.cpp: both files share them.
    member_lines = ["// Generated by export_check.py: every member of a class of the installed headers that the",
                    "// headers declare without a definition, referenced as a host's call would. Compiled with",
                    "// -fno-access-control.", "#include <cstdint>", "#include <type_traits>", *includes, "",
                    "extern volatile std::uintptr_t g_Address;",
                    "template <class F> void Use(F* f) { g_Address = reinterpret_cast<std::uintptr_t>(f); }", "",
                    "void UseMembers() {"]
    for label, use, header in member_uses:
        member_lines.append(f"    {use} // {label.split(chr(9))[0]} ({header})")
    member_lines += ["}", ""]
    (out / "members.cpp").write_text("\n".join(member_lines))

    (out / "functions.txt").write_text("".join(f"{n}\t{t}\t{h}\n" for n, t, h in uses))
    (out / "members.txt").write_text("".join(f"{label}\t{h}\n" for label, _, h in member_uses))
    print(f"{len(uses)} functions and {len(member_uses)} members in {len(headers)} headers")


if __name__ == "__main__":
    main()
