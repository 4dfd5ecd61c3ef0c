"""Writes a golden header beside its script, or with --check holds the committed
one to what the script writes now: a golden table that silently drifts from its
generator proves nothing."""

import os
import sys


def write_or_check(script, header, text, matches):
    """script: the generator's __file__; header: the header's file name; text: what
    the generator writes; matches: the line printed when --check finds them equal.
    Gives the process's exit status."""
    path = os.path.join(os.path.dirname(os.path.abspath(script)), header)
    if "--check" in sys.argv[1:]:
        with open(path, encoding="utf-8") as committed:
            if committed.read() != text:
                print("%s differs from what %s writes" % (header, os.path.basename(script)), file=sys.stderr)
                return 1
        print(matches)
        return 0
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return 0
