#!/usr/bin/env python3
"""Writes the Deimos pack: the four statue heads the Eye's bearer sees, each a
skin and seven splat sets, and deimos.json naming them. Our own shapes: a low
egg of a head with a nose and a chin, and strokes laid on it.

  python3 deimos_heads.py

Heads are in units of their drawn size (the fight draws them at 200): about
one unit tall, the face looking along +x, +y to its left, z down as the game's.

Records are little-endian float32 words:
  skin vertex (8): position x y z, 0, normal x y z, 0
  skin triangle (4): its three vertex indices, the strength of its outline
  splat (8): centre x y z, width, half-length axis x y z, id + order
The order (the fraction) runs from a stroke's root to its tip; the pipeline
fades a splat in below 0.08 and out past the layer's tail (0.93, the hair and
beard 0.6), so every order lies in between or just past the tail at tips.
"""

import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEGMENTS = 8
BANDS = 6  # rings at 30, 60, 90, 120 and 150 degrees from the crown
LAYERS = ["LINES", "MARKS", "CRACKS", "FLOW", "SHADE", "HAIR", "BEARD"]

# Per mechanic: half sizes (deep, wide, tall), how far the nose and chin stand
# out, the brows' slant (positive lowers their inner ends: a frown), cracks,
# hair strands and their length, beard strands and their length.
LOOKS = {
    "DREAD": dict(radii=(0.42, 0.38, 0.52), nose=0.12, chin=0.10, slant=0.05, cracks=2, hair=8, hairLength=0.22,
                  beard=5, beardLength=0.18),
    "DESPAIR": dict(radii=(0.40, 0.36, 0.55), nose=0.10, chin=0.04, slant=-0.05, cracks=1, hair=8, hairLength=0.30,
                    beard=4, beardLength=0.26),
    "ANGUISH": dict(radii=(0.41, 0.37, 0.50), nose=0.09, chin=0.06, slant=-0.02, cracks=4, hair=6, hairLength=0.18,
                    beard=3, beardLength=0.12),
    "LONGING": dict(radii=(0.39, 0.35, 0.53), nose=0.10, chin=0.05, slant=-0.03, cracks=1, hair=10, hairLength=0.45,
                    beard=4, beardLength=0.20),
}


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(v):
    length = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) or 1.0
    return (v[0] / length, v[1] / length, v[2] / length)


def surface(look, polar, azimuth, out=1.0):
    """A point on the head's egg, polar degrees from the crown, azimuth degrees from the face's front."""
    rx, ry, rz = look["radii"]
    t, a = math.radians(polar), math.radians(azimuth)
    return (out * rx * math.sin(t) * math.cos(a), out * ry * math.sin(t) * math.sin(a), -out * rz * math.cos(t))


def skin(look):
    vertices = [surface(look, 0.0, 0.0)]
    for band in range(1, BANDS):
        for s in range(SEGMENTS):
            vertices.append(surface(look, 180.0 * band / BANDS, 360.0 * s / SEGMENTS))
    vertices.append(surface(look, 180.0, 0.0))
    front = lambda band: 1 + (band - 1) * SEGMENTS
    # The nose on the middle ring's front, the chin on the lowest ring's.
    x, y, z = vertices[front(3)]
    vertices[front(3)] = (x + look["nose"], y, z)
    x, y, z = vertices[front(5)]
    vertices[front(5)] = (x + look["chin"], y, z + 0.04)

    triangles = []
    last = len(vertices) - 1
    for s in range(SEGMENTS):
        t = (s + 1) % SEGMENTS
        triangles.append((0, front(1) + t, front(1) + s))
        for band in range(1, BANDS - 1):
            a, b = front(band) + s, front(band) + t
            c, d = front(band + 1) + s, front(band + 1) + t
            triangles.append((a, b, d))
            triangles.append((a, d, c))
        triangles.append((last, front(BANDS - 1) + s, front(BANDS - 1) + t))

    # Normals: the faces' around each vertex, turned outward.
    sums = [[0.0, 0.0, 0.0] for _ in vertices]
    for tri in triangles:
        p0, p1, p2 = (vertices[i] for i in tri)
        n = cross(sub(p1, p0), sub(p2, p0))
        centre = tuple((p0[k] + p1[k] + p2[k]) / 3.0 for k in range(3))
        if sum(n[k] * centre[k] for k in range(3)) < 0.0:
            n = (-n[0], -n[1], -n[2])
        for i in tri:
            for k in range(3):
                sums[i][k] += n[k]
    normals = [unit(tuple(n)) for n in sums]

    vertexBytes = b"".join(struct.pack("<8f", *p, 0.0, *n, 0.0) for p, n in zip(vertices, normals))
    # The face's own triangles outline a little stronger than the back of the head.
    triangleBytes = b""
    for tri in triangles:
        facing = sum(vertices[i][0] for i in tri) / 3.0
        triangleBytes += struct.pack("<4f", float(tri[0]), float(tri[1]), float(tri[2]), 1.0 if facing > 0.0 else 0.7)
    return vertexBytes, triangleBytes, len(triangles)


class Splats:
    def __init__(self):
        self.records = []

    def stroke(self, a, b, width, order):
        centre = tuple((a[k] + b[k]) * 0.5 for k in range(3))
        axis = tuple((b[k] - a[k]) * 0.5 for k in range(3))
        self.records.append(struct.pack("<8f", *centre, width, *axis, len(self.records) + order))

    def chain(self, points, width, first=0.1, last=0.9):
        """A stroke through the points, its order rising from root to tip."""
        n = len(points) - 1
        for i in range(n):
            self.stroke(points[i], points[i + 1], width, first + (last - first) * (i + 0.5) / n)

    def bytes(self):
        return b"".join(self.records)


def layers(look):
    out = {}
    on = lambda polar, azimuth: surface(look, polar, azimuth, 1.03)

    lines = Splats()
    for side in (-1, 1):
        slant = look["slant"]
        lines.stroke(on(62.0 - slant * 60.0, side * 8.0), on(60.0 + slant * 60.0, side * 34.0), 0.02, 0.5)
        lines.stroke(on(78.0, side * 12.0), on(78.0, side * 30.0), 0.015, 0.5)
    lines.stroke(on(70.0, 0.0), on(92.0, 0.0), 0.015, 0.5)
    lines.stroke(on(118.0, -14.0), on(118.0, 14.0), 0.02, 0.5)
    out["LINES"] = lines

    marks = Splats()
    for polar, azimuth in ((40.0, 0.0), (48.0, -14.0), (48.0, 14.0), (98.0, -34.0), (98.0, 34.0), (135.0, 0.0)):
        p = on(polar, azimuth)
        marks.stroke(p, (p[0], p[1], p[2] + 0.012), 0.03, 0.5)
    out["MARKS"] = marks

    cracks = Splats()
    for c in range(look["cracks"]):
        side = -1 if c % 2 else 1
        start = 20.0 + 8.0 * c
        points = [on(start + 14.0 * k, side * (10.0 + 6.0 * c + (9.0 if k % 2 else 0.0))) for k in range(5)]
        cracks.chain(points, 0.012)
    out["CRACKS"] = cracks

    flow = Splats()
    for side in (-1, 1):
        flow.chain([on(84.0 + 9.0 * k, side * (21.0 + 2.0 * k)) for k in range(5)], 0.015)
    out["FLOW"] = flow

    shade = Splats()
    for side in (-1, 1):
        shade.stroke(on(88.0, side * 24.0), on(104.0, side * 36.0), 0.12, 0.5)
        shade.stroke(on(66.0, side * 18.0), on(70.0, side * 40.0), 0.08, 0.5)
    out["SHADE"] = shade

    hair = Splats()
    for k in range(look["hair"]):
        azimuth = 60.0 + 240.0 * k / max(1, look["hair"] - 1)
        root = on(12.0 + 6.0 * (k % 2), azimuth)
        back = unit((-1.0, 0.3 * math.sin(math.radians(azimuth)), 0.6))
        length = look["hairLength"]
        points = [root]
        for step in range(1, 4):
            bend = on(30.0 + 22.0 * step, azimuth)
            points.append(tuple(bend[i] + back[i] * length * step / 3.0 for i in range(3)))
        hair.chain(points, 0.018, 0.12, 0.64)
    out["HAIR"] = hair

    beard = Splats()
    for k in range(look["beard"]):
        azimuth = -30.0 + 60.0 * k / max(1, look["beard"] - 1)
        root = on(130.0, azimuth)
        length = look["beardLength"]
        points = [root, (root[0] + 0.03, root[1], root[2] + length * 0.5), (root[0] + 0.02, root[1], root[2] + length)]
        beard.chain(points, 0.018, 0.12, 0.58)
    out["BEARD"] = beard
    return out


def main():
    items = []
    for word, look in LOOKS.items():
        stem = "deimos_" + word.lower()
        vertexBytes, triangleBytes, triangles = skin(look)
        files = {stem + "_skin.vertices": vertexBytes, stem + "_skin.triangles": triangleBytes}
        items.append({"name": word + "_SKIN", "kind": "skin", "vertices": stem + "_skin.vertices",
                      "triangles": stem + "_skin.triangles", "outlines": triangles})
        made = layers(look)
        for layer in LAYERS:
            name = "%s_%s.splats" % (stem, layer.lower())
            files[name] = made[layer].bytes()
            items.append({"name": word + "_" + layer, "kind": "splats", "records": name})
        for name, data in files.items():
            with open(os.path.join(HERE, name), "wb") as out:
                out.write(data)
    with open(os.path.join(HERE, "deimos.json"), "w", newline="\n") as out:
        out.write('{\n  "items": [\n')
        out.write(",\n".join("    " + json.dumps(item) for item in items))
        out.write("\n  ]\n}\n")


if __name__ == "__main__":
    main()
