#!/usr/bin/env python3
"""An independent reference of the board's move rules: counts the move
sequences of the views the C++ tests walk, and writes them as perft_table.h.
Run it from this folder when the rules change on purpose; the C++ must then
count the same.

  python3 perft_reference.py > perft_table.h
"""

EMPTY = dict(blockers=(), capturable=(), forbidden=(), direction=1, start=2, low=0, high=12)


def between(a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    n = max(abs(dx), abs(dy))
    sx, sy = (dx > 0) - (dx < 0), (dy > 0) - (dy < 0)
    return [(a[0] + sx * k, a[1] + sy * k) for k in range(1, n)]


def legal(kind, f, t, v):
    dx, dy = t[0] - f[0], t[1] - f[1]
    blocked = any(s in v["blockers"] for s in between(f, t))
    still = dx == 0 and dy == 0
    if kind == "Q":
        ok = (dx == 0 or dy == 0 or abs(dx) == abs(dy)) and not blocked
    elif kind == "R":
        ok = (dx == 0 or dy == 0) and not blocked
    elif kind == "B":
        ok = abs(dx) == abs(dy) and not blocked
    elif kind == "N":
        ok = still or abs(dx * dy) == 2
    elif kind == "P":
        d = v["direction"]
        advance = dx == 0 and (dy == d or (dy == 2 * d and f[1] == v["start"])) and not blocked and t not in v["blockers"]
        take = abs(dx) == 1 and dy == d and t in v["capturable"]
        ok = still or advance or take
    elif kind == "K":
        ok = max(abs(dx), abs(dy)) <= 1
    else:
        ok = False
    if not ok:
        return False
    if not (v["low"] <= t[0] < v["high"] and v["low"] <= t[1] < v["high"]):
        return False
    return still or t not in v["forbidden"]


def targets(kind, f, v):
    return [(x, y) for y in range(v["low"], v["high"]) for x in range(v["low"], v["high"])
            if (x, y) != f and legal(kind, f, (x, y), v)]


def alone(kind, f, v, depth):
    if depth == 0:
        return 1
    return sum(alone(kind, t, v, depth - 1) for t in targets(kind, f, v))


BACK = "RNBNKQNBNR"
ENEMY = "RNBNQQNBNR"
PLAYERS = [(BACK[i], (i + 1, 1)) for i in range(10)] + [("P", (i + 1, 2)) for i in range(10)]
ENEMIES = [(ENEMY[i], (i + 1, 10)) for i in range(10)]
MAIN = dict(EMPTY, blockers=tuple(s for _, s in ENEMIES), capturable=tuple(s for _, s in ENEMIES))
KING_ZONE = tuple(targets("K", (5, 1), EMPTY))


def enemy_view(square):
    return dict(EMPTY, blockers=tuple(s for _, s in PLAYERS),
                forbidden=tuple(s for _, s in ENEMIES if s != square) + KING_ZONE)


def pvp(pieces, black, depth):
    if depth == 0:
        return 1
    count = 0
    for i, (kind, square, colour) in enumerate(pieces):
        if colour != black:
            continue
        others = [p for j, p in enumerate(pieces) if j != i]
        view = dict(blockers=tuple(s for _, s, _ in others),
                    capturable=tuple(s for _, s, c in others if c != black),
                    forbidden=tuple(s for _, s, c in others if c == black),
                    direction=-1 if black else 1, start=8 if black else 3, low=2, high=10)
        for t in targets(kind, square, view):
            after = [p for p in others if not (p[1] == t and p[2] != black)] + [(kind, t, colour)]
            count += pvp(after, not black, depth - 1)
    return count


def pvp_setup():
    pieces = []
    for black in (False, True):
        back, pawns = (9, 8) if black else (2, 3)
        for f in range(2, 10):
            pieces.append(("RNBQKBNR"[f - 2], (f, back), black))
            pieces.append(("P", (f, pawns), black))
    return pieces


KINDS = {"Q": "Queen", "R": "Rook", "B": "Bishop", "N": "Knight", "P": "Pawn", "K": "King"}

rows = []
for kind, square in [("Q", (0, 0)), ("Q", (5, 5)), ("R", (0, 0)), ("R", (5, 5)), ("B", (0, 0)), ("B", (5, 5)),
                     ("N", (0, 0)), ("N", (5, 5)), ("K", (0, 0)), ("K", (5, 5)), ("P", (0, 0))]:
    rows.append(("empty", kind, square, [alone(kind, square, EMPTY, d) for d in (1, 2, 3)]))
rows.append(("main", "Q", (6, 1), [alone("Q", (6, 1), MAIN, d) for d in (1, 2, 3)]))
for kind, square in [("R", (1, 10)), ("Q", (5, 10))]:
    rows.append(("enemy", kind, square, [alone(kind, square, enemy_view(square), d) for d in (1, 2, 3)]))

print("// Made by perft_reference.py from its own reading of the rules; do not edit.")
print("#pragma once")
print("")
print("namespace perft_reference {")
print("")
print("struct Row {")
print("  const char* view;  // empty, main (the players' at set-up), enemy (an enemy's at set-up)")
print("  tsn::mursaat_overseer::PieceKind kind;")
print("  tsn::mursaat_overseer::Square from;")
print("  long long counts[3];  // move sequences of 1, 2 and 3 moves")
print("};")
print("")
print("inline constexpr Row kAlone[] = {")
for view, kind, square, counts in rows:
    print(f"    {{\"{view}\", tsn::mursaat_overseer::PieceKind::{KINDS[kind]}, {{{square[0]}, {square[1]}}}, "
          f"{{{counts[0]}, {counts[1]}, {counts[2]}}}}},")
print("};")
print(f"inline constexpr int kPlayersTargetsAtSetUp = {sum(len(targets(k, s, MAIN)) for k, s in PLAYERS)};")
print(f"inline constexpr long long kPvp[3] = {{{', '.join(str(pvp(pvp_setup(), False, d)) for d in (1, 2, 3))}}};")
print("")
print("}  // namespace perft_reference")
