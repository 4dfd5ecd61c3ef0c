#!/usr/bin/python3
"""The deployment file's reader (cmake/deployment.cmake), over the shipped files
and a table of broken ones: a broken file must fail the configure, naming what
is wrong, rather than build a DLL that reaches nowhere.

  deployment_test.py CMAKE DEPLOYMENT_CMAKE ASSETS_FOLDER
"""
import json
import os
import subprocess
import sys
import tempfile


def row(name, host="localhost", port=47443):
    return {"name": name, "host": host, "port": port}


SITE = {"host": "localhost", "port": 47445}


def rows(us=None, eu=None, site=SITE):
    document = {"lobbies": [us or row("US-West"), eu or row("EU-Germany", port=47444)]}
    if site is not None:
        document["site"] = site
    return document


BROKEN = [
    ("no lobbies", {"site": SITE}, "no \"lobbies\" array"),
    ("one row", {"lobbies": [row("US-West")], "site": SITE}, "has 1 rows"),
    ("three rows", {"lobbies": [row("US-West"), row("EU-Germany"), row("Asia")]}, "has 3 rows"),
    ("rows swapped", {"lobbies": [row("EU-Germany"), row("US-West")]}, "is \"EU-Germany\", not \"US-West\""),
    ("no host", {"lobbies": [{"name": "US-West", "port": 1}, row("EU-Germany")]}, "no \"host\""),
    ("a port in quotes", rows(us=row("US-West", port="443")), "no \"port\" of type NUMBER"),
    ("port 0", rows(us=row("US-West", port=0)), "port 0 is not a port"),
    ("port 65536", rows(eu=row("EU-Germany", port=65536)), "port 65536 is not a port"),
    ("a fractional port", rows(us=row("US-West", port=443.5)), "is not a port"),
    ("a host with a blank", rows(us=row("US-West", host="lobby us")), "is not a host name"),
    ("a host beyond ASCII", rows(us=row("US-West", host="lobby-ü.example")), "is not a host name"),
    ("an empty host", rows(us=row("US-West", host="")), "is not a host name"),
    ("not JSON", "{\"lobbies\": [", "no \"lobbies\" array"),
    ("no site", rows(site=None), "the \"site\" has no \"host\""),
    ("a site without a port", rows(site={"host": "localhost"}), "the \"site\" has no \"port\" of type NUMBER"),
    ("the site's port 0", rows(site={"host": "localhost", "port": 0}), "the site's port 0 is not a port"),
    ("the site's port in quotes", rows(site={"host": "localhost", "port": "443"}), "no \"port\" of type NUMBER"),
    ("a site host with a path", rows(site={"host": "site.example/packs", "port": 443}),
     "the site's host \"site.example/packs\" is not a host name"),
]

SHIPPED = {
    "local.json": ['{"US-West", "localhost", 47443},\n    {"EU-Germany", "localhost", 47444},\nsite {"localhost", 47445}'],
    # The real hosts on 443, the site among them.
    "release.json": [', 443},\n    {"EU-Germany", ', ', 443},\nsite {"', '", 443}'],
}


def read(cmake, script, path):
    done = subprocess.run([cmake, f"-DFILE={path}", "-P", script], capture_output=True, text=True)
    return done.returncode, done.stderr


def main(cmake, script, assets):
    failures = []
    for name, expected in SHIPPED.items():
        code, output = read(cmake, script, os.path.join(assets, name))
        if code != 0 or not all(part in output for part in expected):
            failures.append(f"{name}: exit {code}, {output!r}")
    with tempfile.TemporaryDirectory() as folder:
        for name, document, expected in BROKEN:
            path = os.path.join(folder, "deployment.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(document if isinstance(document, str) else json.dumps(document, ensure_ascii=False))
            code, output = read(cmake, script, path)
            if code == 0 or expected not in " ".join(output.split()):
                failures.append(f"{name}: exit {code}, wanted {expected!r} in {output!r}")
    for failure in failures:
        print(f"[FAIL] {failure}")
    print(f"{len(SHIPPED) + len(BROKEN) - len(failures)} of {len(SHIPPED) + len(BROKEN)} passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
