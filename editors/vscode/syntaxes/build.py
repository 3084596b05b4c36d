#!/usr/bin/env python3
"""Writes the TextMate grammars of kelm sources and profiles as JSON, from the regular
expressions below, which are easier to read and keep right here than in JSON's escapes.
Run it after a change; with --check it only says whether the JSON files are up to date."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NAME_START = r"(?:[A-Za-z_.@]|\?(?![0-9]))"
NAME_CHAR = r"(?:[A-Za-z0-9_$.@]|\?(?![0-9]))"
NAME = NAME_START + NAME_CHAR + "*"
# a first-field name may begin with "$"
FNAME = r"(?:[A-Za-z_.@$]|\?(?![0-9]))" + NAME_CHAR + "*"
END = r"(?=[ \t]|;|$)"          # a keyword ends at a blank or at the end of the statement
STOP = r"(?=;|$)"
NB = r"(?<![A-Za-z0-9_$.?@])"  # not inside a name
DATA = "DB|DW|DL|DF"
DIRS = r"DS|SET|EQU|END|INCLUDE|BINCLUDE|\$DATE_TIME|\$LINE|\$MODULE"
CONDS = "IF|ELSEIF|ELSE|ENDIF|IFDEF|IFNDEF|IFB|IFNB"
ALLKW = f"{DATA}|{DIRS}|{CONDS}|ENDM"



def definition(keyword, scope):
    """NAME KEYWORD operand: a name defined by SET or EQU, in the first field."""
    return {"begin": rf"^[ \t]*({FNAME})[ \t]+((?i:{keyword})){END}",
            "beginCaptures": {"1": {"name": scope}, "2": {"name": "keyword.directive.kelm"}},
            "end": "$", "patterns": [{"include": "#comment"}, {"include": "#expression"}]}


def quoted(q, kind, inner):
    """A string between two q, a doubled q standing for one; a ; or the line's end ends
    it unclosed, as they end the statement."""
    return {"begin": q, "end": f"({q})(?!{q})|(?=;|$)", "name": f"string.quoted.{kind}.kelm",
            "beginCaptures": {"0": {"name": "punctuation.definition.string.begin.kelm"}},
            "endCaptures": {"1": {"name": "punctuation.definition.string.end.kelm"}},
            "patterns": [{"match": q + q, "name": "constant.character.escape.quote.kelm"}] + inner}


g = {
  "$schema": "https://raw.githubusercontent.com/martinring/tmlanguage/master/tmlanguage.json",
  "name": "kelm",
  "scopeName": "source.kelm",
  "patterns": [
    {"include": "#comment-line"},
    {"include": "#macro-definition"},
    {"include": "#symbol-definition"},
    {"include": "#ignored-name"},
    {"include": "#label-line"},
    {"include": "#statement-line"},
  ],
  "repository": {
    "comment-line": {
      "begin": r"^(?=[ \t]*;)", "end": "$",
      "patterns": [{"include": "#comment"}],
    },
    "comment": {
      "begin": ";", "end": "$",
      "beginCaptures": {"0": {"name": "punctuation.definition.comment.kelm"}},
      "name": "comment.line.semicolon.kelm",
      "patterns": [{"include": "#macro-parameter"}, {"include": "#no-warn"}],
    },
    "no-warn": {
      "match": r"(kelm:)[ \t]*(no-warn)((?:[ \t]*,?[ \t]*[A-Za-z-]+)*)",
      "captures": {
        "1": {"name": "keyword.other.pragma.kelm"},
        "2": {"name": "keyword.other.pragma.kelm"},
        "3": {"patterns": [{"match": "[A-Za-z-]+", "name": "constant.language.warning-class.kelm"}]},
      },
    },
    "macro-definition": {
      "begin": rf"^({FNAME})[ \t]+((?i:MACRO)){END}",
      "beginCaptures": {"1": {"name": "entity.name.function.macro.kelm"},
                        "2": {"name": "storage.type.macro.kelm"}},
      "end": "$", "name": "meta.macro.definition.kelm",
      "patterns": [{"include": "#comment"}],
    },
    "symbol-definition": {
      "patterns": [definition("EQU", "entity.name.constant.equ.kelm"),
                   definition("SET", "variable.other.set.kelm")],
    },
    "ignored-name": {
      "comment": "A name without a colon before another directive is read by nobody.",
      "begin": rf"^[ \t]*({FNAME})[ \t]+(?=(?i:{ALLKW}){END})",
      "beginCaptures": {"1": {"name": "variable.other.ignored.kelm"}},
      "end": "$", "patterns": [{"include": "#comment"}, {"include": "#operation"}],
    },
    "label-line": {
      "patterns": [
        {"begin": rf"^[ \t]*({FNAME})(::)",
         "beginCaptures": {"1": {"name": "entity.name.label.entry-point.kelm"},
                           "2": {"name": "punctuation.separator.label.kelm"}},
         "end": "$", "patterns": [{"include": "#comment"}, {"include": "#operation"}]},
        {"begin": rf"^[ \t]*(?:(@[0-9]+)|({FNAME}))(:)",
         "beginCaptures": {"1": {"name": "entity.name.label.local.kelm"},
                           "2": {"name": "entity.name.label.kelm"},
                           "3": {"name": "punctuation.separator.label.kelm"}},
         "end": "$", "patterns": [{"include": "#comment"}, {"include": "#operation"}]},
      ],
    },
    "statement-line": {
      "begin": r"^(?=[ \t]*[^\s;])", "end": "$",
      "patterns": [{"include": "#comment"}, {"include": "#operation"}],
    },
    "operation": {
      "patterns": [
        {"begin": rf"(?<!\S)((?i:{DATA})){END}",
         "beginCaptures": {"1": {"name": "keyword.directive.data.kelm"}},
         "end": STOP, "name": "meta.data-list.kelm", "patterns": [{"include": "#data-list"}]},
        {"begin": rf"(?<!\S)((?i:INCLUDE|BINCLUDE)){END}(?:[ \t]+([^\s;]+))?",
         "beginCaptures": {"1": {"name": "keyword.directive.include.kelm"},
                           "2": {"name": "string.unquoted.filename.kelm",
                                 "patterns": [{"include": "#macro-parameter"}]}},
         "end": STOP},
        {"begin": rf"(?<!\S)((?i:{CONDS})){END}",
         "beginCaptures": {"1": {"name": "keyword.control.conditional.kelm"}},
         "end": STOP, "patterns": [{"include": "#expression"}]},
        {"begin": rf"(?<!\S)((?i:MACRO|ENDM)){END}",
         "beginCaptures": {"1": {"name": "storage.type.macro.kelm"}},
         "end": STOP},
        {"begin": rf"(?<!\S)((?i:{DIRS})){END}",
         "beginCaptures": {"1": {"name": "keyword.directive.kelm"}},
         "end": STOP, "patterns": [{"include": "#expression"}]},
        {"begin": r"(?<!\S)(\?[0-9])",
         "beginCaptures": {"1": {"name": "variable.parameter.macro.kelm"}},
         "end": STOP, "patterns": [{"include": "#expression"}]},
        {"comment": "An instruction of the profile or a macro call: only the profile and the program tell.",
         "begin": rf"(?<!\S)({FNAME}){END}",
         "beginCaptures": {"1": {"name": "keyword.other.mnemonic.kelm"}},
         "end": STOP, "patterns": [{"include": "#expression"}]},
        {"match": r"[^\s;]+", "name": "invalid.illegal.operation.kelm"},
      ],
    },
    "macro-parameter": {"match": r"\?[0-9]", "name": "variable.parameter.macro.kelm"},
    "data-list": {
      "patterns": [
        {"include": "#macro-parameter"},
        {"include": "#data-string"},
        {"include": "#expression-items"},
      ],
    },
    "data-string": {
      "comment": "A ; ends the statement even inside a string.",
      "patterns": [quoted(q, kind, [{"include": "#string-escape"}, {"include": "#macro-parameter"}])
                   for q, kind in (("'", "single"), ('"', "double"))],
    },
    "string-escape": {
      "patterns": [
        {"match": r"\\[nrt\\]", "name": "constant.character.escape.kelm"},
        {"match": r"\\$", "name": "constant.character.escape.kelm"},
        {"comment": "Any other escape drops both characters and takes the next one as it is.",
         "match": r"\\[^;](?:[^;])?", "name": "invalid.deprecated.escape.kelm"},
      ],
    },
    "expression": {
      "comment": "Operands: instruction operands, or a macro call's arguments.",
      "patterns": [
        {"include": "#macro-parameter"},
        {"include": "#character-constant"},
        {"include": "#operand-string"},
        {"include": "#expression-items"},
      ],
    },
    "character-constant": {
      "match": r"""(')(.)(')|(")(.)(")""",
      "name": "constant.character.kelm",
    },
    "operand-string": {
      "comment": "In a macro call's arguments a quote groups text; in an instruction it is an error.",
      "patterns": [quoted(q, kind, [{"include": "#macro-parameter"}])
                   for q, kind in (("'", "single"), ('"', "double"))],
    },
    "expression-items": {
      "patterns": [
        {"include": "#number"},
        {"match": r"\$", "name": "variable.language.location.kelm"},
        {"match": rf"(@[0-9]+)(?!{NAME_CHAR})", "name": "variable.other.local.kelm"},
        {"match": rf"({NAME})(##?)",
         "captures": {"1": {"name": "variable.other.external.kelm"},
                      "2": {"name": "punctuation.definition.external.kelm"}}},
        {"match": NAME, "name": "variable.other.symbol.kelm"},
        {"match": r"==|!=|<=|>=|<<|>>|[|^&<>+\-*/%~!]", "name": "keyword.operator.kelm"},
        {"match": r"[()]", "name": "punctuation.section.parens.kelm"},
        {"match": ",", "name": "punctuation.separator.comma.kelm"},
        {"match": r"[^\s,;]", "name": "invalid.illegal.character.kelm"},
      ],
    },
    "number": {
      "comment": "Every literal begins with a decimal digit; its last letter says its base.",
      "patterns": [
        {"match": NB + r"[0-9][0-9A-Fa-f]*[Hh]", "name": "constant.numeric.hex.kelm"},
        {"match": NB + r"[0-9][0-9A-Fa-f.]*[Rr]", "name": "constant.numeric.real.kelm"},
        {"match": NB + r"[0-7]+[OoQq]", "name": "constant.numeric.octal.kelm"},
        {"match": NB + r"[01]+[Bb](?![0-9A-Fa-fHhOoQq])", "name": "constant.numeric.binary.kelm"},
        {"match": NB + r"[0-9]+(?![0-9A-Fa-f.HhOoQqRr])", "name": "constant.numeric.decimal.kelm"},
        {"match": NB + r"[0-9][0-9A-Fa-f.]*[HhOoQq]?", "name": "invalid.illegal.numeric.kelm"},
      ],
    },
  },
}
p = {
  "$schema": "https://raw.githubusercontent.com/martinring/tmlanguage/master/tmlanguage.json",
  "name": "kelm profile",
  "scopeName": "source.kelm-profile",
  "patterns": [
    {"include": "#comment"},
    {"comment": "MNEMONIC CODE LENGTH KINDS, each field followed by a space",
     "match": r"^( *)([^ ;\n]+)( +)([^ ;\n]+)( +)([^ ;\n]+)( +)([^ ;\n]+)(?= )",
     "captures": {"2": {"name": "entity.name.function.mnemonic.kelm-profile"},
                  "4": {"name": "constant.numeric.opcode.kelm-profile"},
                  "6": {"name": "constant.numeric.length.kelm-profile"},
                  "8": {"name": "constant.numeric.kinds.kelm-profile"}}},
    {"comment": "a line the loader stops at: a field short, or the last field not followed by a space",
     "match": r"^ *[^ ;\n][^;\n]*?(?=;|$)", "name": "invalid.illegal.entry.kelm-profile"},
  ],
  "repository": {
    "comment": {"match": ";.*$", "name": "comment.line.semicolon.kelm-profile"},
  },
}

def main():
    stale = []
    for name, grammar in (("kelm.tmLanguage.json", g), ("kelm-profile.tmLanguage.json", p)):
        path = os.path.join(HERE, name)
        text = json.dumps(grammar, indent=2) + "\n"
        try:
            with open(path, encoding="utf-8") as f:
                same = f.read() == text
        except FileNotFoundError:
            same = False
        if "--check" in sys.argv[1:]:
            if not same:
                stale.append(name)
        elif not same:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        print("out of date, run syntaxes/build.py: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
