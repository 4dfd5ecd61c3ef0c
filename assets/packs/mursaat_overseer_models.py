#!/usr/bin/env python3
"""Writes the Mursaat Overseer pack's models as OBJ files beside this script:
six turned chess pieces, a low ring round the board and a post. Our own shapes,
each a profile turned round the vertical axis (z down, as the game's).

  python3 mursaat_overseer_models.py

Pieces are in units of their drawn size (the fight draws them 200 across the
largest), the ring in inches about the place the fight sets it down, the post
in units of its drawn size.
"""

import math
import os

SEGMENTS = 24
HERE = os.path.dirname(os.path.abspath(__file__))

# Profiles: (radius, height) from the base up; heights become -z.
BASE = [(0.0, 0.0), (0.30, 0.0), (0.30, 0.05), (0.26, 0.08), (0.20, 0.10)]
PROFILES = {
    "queen": BASE + [(0.12, 0.30), (0.09, 0.60), (0.16, 0.66), (0.12, 0.70), (0.18, 0.86), (0.10, 0.90),
                     (0.06, 0.94), (0.0, 0.96)],
    "rook": BASE + [(0.15, 0.20), (0.14, 0.52), (0.20, 0.56), (0.20, 0.70), (0.14, 0.70), (0.14, 0.66),
                    (0.0, 0.66)],
    "bishop": BASE + [(0.11, 0.28), (0.08, 0.52), (0.14, 0.56), (0.08, 0.60), (0.13, 0.72), (0.08, 0.84),
                      (0.03, 0.88), (0.0, 0.90)],
    "knight": BASE + [(0.14, 0.22), (0.12, 0.44), (0.17, 0.56), (0.15, 0.70), (0.07, 0.78), (0.0, 0.80)],
    "pawn": BASE + [(0.10, 0.22), (0.07, 0.36), (0.12, 0.40), (0.07, 0.42), (0.12, 0.48), (0.13, 0.56),
                    (0.09, 0.64), (0.0, 0.66)],
    "king": BASE + [(0.12, 0.30), (0.09, 0.62), (0.17, 0.68), (0.12, 0.72), (0.16, 0.88), (0.05, 0.92),
                    (0.05, 0.98), (0.02, 1.0), (0.0, 1.0)],
}


def turned(profile, centre=(0.0, 0.0, 0.0), segments=SEGMENTS):
    """Vertices, normals and faces of a profile turned round the vertical axis."""
    vertices, normals, faces = [], [], []
    rings = []
    for i, (r, h) in enumerate(profile):
        # The normal of the profile's slope at this point, in the (r, h) plane.
        r0, h0 = profile[max(i - 1, 0)]
        r1, h1 = profile[min(i + 1, len(profile) - 1)]
        dr, dh = r1 - r0, h1 - h0
        nr, nh = dh, -dr
        length = math.hypot(nr, nh) or 1.0
        nr, nh = nr / length, nh / length
        ring = []
        for s in range(segments):
            a = 2.0 * math.pi * s / segments
            c, d = math.cos(a), math.sin(a)
            vertices.append((centre[0] + r * c, centre[1] + r * d, centre[2] - h))
            normals.append((nr * c, nr * d, -nh))
            ring.append(len(vertices))
        rings.append(ring)
    for lower, upper in zip(rings, rings[1:]):
        for s in range(segments):
            t = (s + 1) % segments
            faces.append((lower[s], lower[t], upper[t], upper[s]))
    return vertices, normals, faces


def write(name, vertices, normals, faces):
    with open(os.path.join(HERE, name), "w", newline="\n") as out:
        out.write("# Made by mursaat_overseer_models.py; do not edit.\n")
        for v in vertices:
            out.write("v {:.5f} {:.5f} {:.5f}\n".format(*v))
        for n in normals:
            out.write("vn {:.5f} {:.5f} {:.5f}\n".format(*n))
        for f in faces:
            out.write("f " + " ".join("{0}//{0}".format(i) for i in f) + "\n")


def ring():
    """A low wall round the board, its foot on the floor: the fight sets it
    down at (2490, 3706, -4020), so the board's centre is (152, 279) of it and
    the floor 161 above."""
    cx, cy, floor = 152.0, 279.0, -161.0
    inner, outer, height = 1800.0, 1900.0, 40.0
    profile = [(inner, 0.0), (inner, height), (outer, height), (outer, 0.0)]
    vertices, faces = [], []
    rings = []
    for r, h in profile:
        ringIndices = []
        for s in range(64):
            a = 2.0 * math.pi * s / 64
            vertices.append((cx + r * math.cos(a), cy + r * math.sin(a), floor - h))
            ringIndices.append(len(vertices))
        rings.append(ringIndices)
    for lower, upper in zip(rings, rings[1:]):
        for s in range(64):
            t = (s + 1) % 64
            faces.append((lower[s], upper[s], upper[t], lower[t]))
    return vertices, faces


def post():
    """A square post, a capital on it."""
    profile = [(0.0, 0.0), (0.09, 0.0), (0.07, 0.06), (0.06, 0.80), (0.09, 0.84), (0.09, 0.90), (0.0, 0.90)]
    return turned(profile, segments=4)


for kind, profile in PROFILES.items():
    write("mursaat_overseer_chess_{}.obj".format(kind), *turned(profile))
vertices, faces = ring()
with open(os.path.join(HERE, "mursaat_overseer_arena.obj"), "w", newline="\n") as out:
    out.write("# Made by mursaat_overseer_models.py; do not edit.\n")
    for v in vertices:
        out.write("v {:.3f} {:.3f} {:.3f}\n".format(*v))
    for f in faces:
        out.write("f " + " ".join(str(i) for i in f) + "\n")
write("mursaat_overseer_post.obj", *post())
