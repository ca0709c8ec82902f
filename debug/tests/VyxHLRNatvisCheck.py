"""Checks the natvis file against the headers, since no Visual Studio runs here.

    VyxHLRNatvisCheck.py --natvis FILE --compiler CXX --includes LIST --work DIR

Every expression the natvis file names (display strings, conditions, items,
sizes, the variables and statements of its custom lists) becomes C++ in a
translation unit: for each <Type Name="T">, a member function of a struct
derived from T, so that a member name means what it means to the debugger's
evaluator, with the statements of each custom list in the same order and
nesting. The unit is compiled with access control off (the views read
protected and private fields) and warnings as errors; #line directives point
each error at its line of the natvis file. A renamed or retyped field then
fails this test instead of a user's debugging session.

To show that the check has teeth, the same unit is compiled once more with one
member name of the natvis file misspelt, and must fail.

Elements the generator does not know make the check fail: a new kind of view
needs its translation here first.
"""

import argparse
import os
import re
import subprocess
import sys
import xml.parsers.expat

NAMESPACE = "http://schemas.microsoft.com/vstudio/debugger/natvis/2010"


class Node:
    def __init__(self, tag, attributes, line):
        self.tag = tag
        self.attributes = attributes
        self.line = line
        self.text = ""
        self.children = []


def parse(path):
    """The natvis file as a tree of Nodes, each with its line number."""
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    root = Node("document", {}, 1)
    stack = [root]

    def start(name, attributes):
        namespace, _, tag = name.rpartition(" ")
        if namespace != NAMESPACE:
            raise SystemExit(
                "%s:%d: <%s> is outside the natvis namespace"
                % (path, parser.CurrentLineNumber, tag)
            )
        node = Node(tag, attributes, parser.CurrentLineNumber)
        stack[-1].children.append(node)
        stack.append(node)

    def end(name):
        stack.pop()

    def text(data):
        stack[-1].text += data

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text
    with open(path, "rb") as stream:
        parser.ParseFile(stream)
    return root.children[0]


# A format specifier after the last top-level comma: ,x ,d ,s ,na ,[n] ...
SPECIFIER = re.compile(r"^\s*(\[(?P<length>.*)\]|[A-Za-z0-9!]+|view\([^)]*\))\s*$")


def split_specifier(expression):
    """(expression, array length or None) with the format specifier taken off."""
    depth = 0
    for index in range(len(expression) - 1, -1, -1):
        character = expression[index]
        if character in ")]":
            depth += 1
        elif character in "([":
            depth -= 1
        elif character == "," and depth == 0:
            found = SPECIFIER.match(expression[index + 1 :])
            if found:
                return expression[:index], found.group("length")
            break
    return expression, None


def format_expressions(text):
    """The expressions inside {...} of a display string or an item name."""
    expressions = []
    index = 0
    while index < len(text):
        if text.startswith("{{", index) or text.startswith("}}", index):
            index += 2
        elif text[index] == "{":
            close = text.index("}", index)
            expressions.append(text[index + 1 : close])
            index = close + 1
        else:
            index += 1
    return expressions


class Writer:
    def __init__(self, natvis):
        self.natvis = os.path.abspath(natvis)
        self.lines = []
        self.depth = 1

    def emit(self, node, statement):
        self.lines.append('#line %d "%s"' % (node.line, self.natvis))
        self.lines.append("  " * self.depth + statement)

    def expression(self, node, expression):
        expression, length = split_specifier(expression.strip())
        self.emit(node, "(void)(%s);" % expression)
        if length is not None:
            self.emit(node, "(void)(%s);" % length)

    def condition(self, node):
        if "Condition" in node.attributes:
            self.emit(node, "(void)static_cast<bool>(%s);" % node.attributes["Condition"])

    def format(self, node, text):
        for expression in format_expressions(text):
            self.expression(node, expression)

    def block(self, node, opening, children, handler):
        self.emit(node, opening + " {")
        self.depth += 1
        for child in children:
            handler(child)
        self.depth -= 1
        self.emit(node, "}")

    # <Type> and what <Expand> may hold.
    def type_node(self, node):
        for child in node.children:
            if child.tag == "DisplayString":
                self.condition(child)
                self.format(child, child.text)
            elif child.tag == "Expand":
                self.block(child, "", child.children, self.expand_child)
            else:
                unknown(child)

    def expand_child(self, node):
        self.condition(node)
        if node.tag == "Item":
            self.format(node, node.attributes.get("Name", ""))
            self.expression(node, node.text)
        elif node.tag == "ExpandedItem":
            self.expression(node, node.text)
        elif node.tag == "ArrayItems":
            for child in node.children:
                if child.tag not in ("Size", "ValuePointer"):
                    unknown(child)
                self.condition(child)
                self.expression(child, child.text)
        elif node.tag == "Synthetic":
            self.type_node(node)
        elif node.tag == "CustomListItems":
            self.block(node, "", node.children, self.custom_statement)
        else:
            unknown(node)

    # The little language of <CustomListItems>.
    def custom_statement(self, node):
        if node.tag == "Variable":
            self.emit(
                node, "auto %s = (%s);" % (node.attributes["Name"], node.attributes["InitialValue"])
            )
        elif node.tag in ("Size", "Exec"):
            self.condition(node)
            self.emit(
                node,
                "%s;" % node.text.strip()
                if node.tag == "Exec"
                else "(void)(%s);" % node.text.strip(),
            )
        elif node.tag == "Item":
            self.condition(node)
            self.format(node, node.attributes.get("Name", ""))
            self.expression(node, node.text)
        elif node.tag == "Break":
            self.emit(node, "if (%s) break;" % node.attributes.get("Condition", "true"))
        elif node.tag == "Loop":
            self.block(
                node,
                "while (%s)" % node.attributes.get("Condition", "true"),
                node.children,
                self.custom_statement,
            )
        elif node.tag == "If":
            self.block(
                node, "if (%s)" % node.attributes["Condition"], node.children, self.custom_statement
            )
        elif node.tag == "Elseif":
            self.else_branch(node, "else if (%s)" % node.attributes["Condition"])
        elif node.tag == "Else":
            self.else_branch(node, "else")
        else:
            unknown(node)

    def else_branch(self, node, opening):
        # Follows the closing brace of the <If> or <Elseif> just written.
        if not self.lines or not self.lines[-1].strip() == "}":
            raise SystemExit(
                "%s:%d: <%s> without an <If> before it" % (self.natvis, node.line, node.tag)
            )
        self.lines[-1] += " " + opening + " {"
        self.depth += 1
        for child in node.children:
            self.custom_statement(child)
        self.depth -= 1
        self.emit(node, "}")


def unknown(node):
    raise SystemExit(
        "natvis line %d: <%s> is not checked yet: teach VyxHLRNatvisCheck.py its "
        "translation" % (node.line, node.tag)
    )


def translation_unit(natvis):
    root = parse(natvis)
    if root.tag != "AutoVisualizer":
        raise SystemExit("%s: the root is <%s>, not <AutoVisualizer>" % (natvis, root.tag))
    parts = [
        "// Generated by VyxHLRNatvisCheck.py from %s: every expression of its views,"
        % os.path.basename(natvis),
        "// in the class it is evaluated in.",
        '#include "VyxTesHLRUtilities.h"',
        "",
    ]
    names = []
    for index, node in enumerate(root.children):
        if node.tag != "Type":
            unknown(node)
        name = node.attributes["Name"]
        names.append(name)
        writer = Writer(natvis)
        writer.type_node(node)
        parts += (
            [
                "struct NatvisView%d : %s {" % (index, name),
                "  void Evaluate();",
                "};",
                "void NatvisView%d::Evaluate() {" % index,
            ]
            + writer.lines
            + ["}", ""]
        )
    return "\n".join(parts) + "\n", names


def compile_unit(arguments, source, path):
    with open(path, "w") as stream:
        stream.write(source)
    includes = [line.strip() for line in open(arguments.includes) if line.strip()]
    command = (
        [
            arguments.compiler,
            "-std=c++17",
            "-fsyntax-only",
            "-fno-access-control",
            "-Wall",
            "-Wextra",
            "-Werror",
        ]
        + ["-I" + folder for folder in includes]
        + [path]
    )
    return subprocess.run(command, capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--natvis", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--includes", required=True, help="file with one include folder a line")
    parser.add_argument("--work", required=True)
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)

    source, names = translation_unit(arguments.natvis)
    result = compile_unit(arguments, source, os.path.join(arguments.work, "NatvisViews.cpp"))
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        print("FAIL: the natvis file names what the headers do not have")
        return 1
    print("ok: every expression of %s compiles in its class" % ", ".join(names))

    # One member name misspelt must fail the same compile.
    member = re.search(r"\b_[A-Z]\w*", source.split("Evaluate() {", 1)[1]).group(0)
    misspelt = re.sub(r"\b%s\b" % member, member + "Misspelt", source)
    result = compile_unit(arguments, misspelt, os.path.join(arguments.work, "NatvisMisspelt.cpp"))
    if result.returncode == 0 or member + "Misspelt" not in result.stderr:
        print(result.stdout + result.stderr)
        print("FAIL: a natvis file that names %sMisspelt still compiles" % member)
        return 1
    print("ok: naming %sMisspelt instead of %s fails the check" % (member, member))
    return 0


if __name__ == "__main__":
    sys.exit(main())
