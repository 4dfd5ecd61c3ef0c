#!/usr/bin/env python3
"""scripts/fetch_sources.sh over a fake archive: which mirror the deb-src entry
takes, which version a pin fetches, and when a fetched folder is fetched again.

apt-get, apt-cache and dpkg-source are stand-ins of this test on PATH; the
folder fetched into is a temporary one, never the checkout's .deps.

Usage: fetch_sources_test.py PATH-TO-fetch_sources.sh
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

LIBRARY = None

# The stand-ins. The archive is a file of "name version" lines; every download
# is logged, and a download unpacks to a folder holding its version.
FAKE_APT_CACHE = r"""#!/bin/bash
[ "$1" = showsrc ] || exit 1
while read -r name version; do
  [ "$name" = "$2" ] && printf 'Package: %s\nVersion: %s\n\n' "$name" "$version"
done < "$FAKE_ARCHIVE"
exit 0
"""
FAKE_APT_GET = r"""#!/bin/bash
spec="${@: -1}"
name="${spec%%=*}"; version="${spec#*=}"
grep -qxF "$name $version" "$FAKE_ARCHIVE" || { echo "E: Can not find version '$version' of package '$name'" >&2; exit 100; }
echo "$spec" >> "$FAKE_LOG"
echo "$version" > "${name}_${version}.dsc"
"""
FAKE_DPKG_SOURCE = r"""#!/bin/bash
dsc="$3"; into="$4"
version=$(cat "$dsc")
name=$(basename "$dsc"); name="${name%%_*}"
mkdir -p "$into/debian"
echo "$version" > "$into/VERSION"
printf '%s (%s) unstable; urgency=medium\n\n  * Built.\n\n -- A <a@example.org>  Mon, 01 Jan 2024 00:00:00 +0000\n' \
  "$name" "$version" > "$into/debian/changelog"
"""


class FetchSources(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        root = self.dir.name
        self.bin = os.path.join(root, "bin")
        self.deps = os.path.join(root, "deps")
        self.apt = os.path.join(root, "apt")
        os.makedirs(self.bin)
        os.makedirs(self.deps)
        os.makedirs(os.path.join(self.apt, "sources.list.d"))
        for name, text in [("apt-cache", FAKE_APT_CACHE), ("apt-get", FAKE_APT_GET),
                           ("dpkg-source", FAKE_DPKG_SOURCE)]:
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.archive = os.path.join(root, "archive")
        self.log = os.path.join(root, "downloads")
        open(self.log, "w").close()

    def tearDown(self):
        self.dir.cleanup()

    def run_library(self, commands, archive=()):
        with open(self.archive, "w") as f:
            f.writelines(f"{line}\n" for line in archive)
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                   FAKE_ARCHIVE=self.archive, FAKE_LOG=self.log)
        script = f'set -euo pipefail\ndeps="{self.deps}"\nsource "{LIBRARY}"\n{commands}\n'
        return subprocess.run(["bash", "-c", script], capture_output=True, text=True, env=env)

    def downloads(self):
        with open(self.log) as f:
            return f.read().split()

    def folder_version(self, folder):
        with open(os.path.join(self.deps, folder, "VERSION")) as f:
            return f.read().strip()

    def record(self, folder):
        with open(os.path.join(self.deps, folder, ".fetched")) as f:
            return f.read()

    def write(self, relative, text):
        path = os.path.join(self.apt, relative)
        with open(path, "w") as f:
            f.write(textwrap.dedent(text))

    # ------------------------------------------------------------------
    # The mirror
    # ------------------------------------------------------------------
    def mirror(self):
        return self.run_library(f'debian_mirror "{self.apt}" bookworm')

    def test_the_mirror_comes_from_the_machines_own_entry_for_its_release(self):
        cases = [
            ("one-line sources.list", "sources.list",
             "# a comment\ndeb-src http://src.example/debian bookworm main\n"
             "deb [arch=amd64 signed-by=/k.gpg] http://one.example/debian bookworm main\n",
             "http://one.example/debian"),
            ("deb822, past security and source entries", "sources.list.d/debian.sources",
             """\
             Types: deb-src
             URIs: http://src.example/debian
             Suites: bookworm
             Components: main

             Types: deb
             URIs: http://security.example/debian-security
             Suites: bookworm-security
             Components: main

             Types: deb
             # http://snapshot.example/archive/debian/20250520T000000Z
             URIs: http://mirror.example/debian
             Suites: bookworm bookworm-updates
             Components: main
             """,
             "http://mirror.example/debian"),
        ]
        for name, file, text, mirror in cases:
            with self.subTest(name):
                for old in ("sources.list", "sources.list.d/debian.sources"):
                    if os.path.exists(os.path.join(self.apt, old)):
                        os.remove(os.path.join(self.apt, old))
                self.write(file, text)
                run = self.mirror()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout.strip(), mirror)

    def test_without_an_entry_for_the_release_there_is_no_mirror_and_ours_is_not_one(self):
        self.write("sources.list", "deb http://old.example/debian bullseye main\n")
        self.write("sources.list.d/tessarine-src.sources",
                   "Types: deb\nURIs: http://ours.example/debian\nSuites: bookworm\n")
        run = self.mirror()
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.stdout.strip(), "")

    # ------------------------------------------------------------------
    # Pins
    # ------------------------------------------------------------------
    def test_a_pin_fetches_itself_or_the_current_revision_of_its_upstream_release(self):
        cases = [
            ("the pin is there", ["imgui 1.90.1+ds-1", "imgui 1.90.1+ds-2"], 0, "1.90.1+ds-1", None),
            ("the pin has left, two later revisions", ["imgui 1.90.1+ds-2", "imgui 1.90.1+ds-10", "imgui 1.91-1"],
             0, "1.90.1+ds-10", "has left the archive: fetching imgui=1.90.1+ds-10"),
            ("the pin has left, only other releases", ["imgui 1.91-1", "imgui 1.90-3"], 1, None,
             "no revision of its upstream release 1.90.1+ds is there"),
        ]
        for name, archive, code, fetched, said in cases:
            with self.subTest(name):
                run = self.run_library("rm -rf \"$deps/imgui\"; fetch_source imgui imgui=1.90.1+ds-1", archive)
                self.assertEqual(run.returncode, code, run.stderr)
                if fetched:
                    self.assertEqual(self.folder_version("imgui"), fetched)
                    expected = "imgui=1.90.1+ds-1\n"
                    if fetched != "1.90.1+ds-1":
                        expected += f"fetched imgui={fetched}\n"
                    self.assertEqual(self.record("imgui"), expected)
                if said:
                    self.assertIn(said, run.stdout + run.stderr)

    def test_a_folder_is_fetched_again_only_when_its_pin_changed(self):
        archive = ["imgui 1.90.1+ds-1", "imgui 1.91-1"]
        first = self.run_library("fetch_source imgui imgui=1.90.1+ds-1", archive)
        self.assertEqual(first.returncode, 0, first.stderr)
        again = self.run_library("fetch_source imgui imgui=1.90.1+ds-1", archive)
        self.assertIn("present in .deps/imgui", again.stdout)
        self.assertEqual(self.downloads(), ["imgui=1.90.1+ds-1"])

        changed = self.run_library("fetch_source imgui imgui=1.91-1", archive)
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertEqual(self.downloads(), ["imgui=1.90.1+ds-1", "imgui=1.91-1"])
        self.assertEqual(self.folder_version("imgui"), "1.91-1")
        self.assertEqual(self.record("imgui"), "imgui=1.91-1\n")
        self.assertEqual([n for n in os.listdir(self.deps) if n.startswith("fetch.")], [])

    def test_a_folder_an_older_setup_fetched_is_judged_by_its_changelog(self):
        archive = ["imgui 1.90.1+ds-1", "imgui 1.91-1"]
        run = self.run_library("fetch_source imgui imgui=1.90.1+ds-1", archive)
        self.assertEqual(run.returncode, 0, run.stderr)
        open(os.path.join(self.deps, "imgui", ".fetched"), "w").close()  # as the older setup left it

        kept = self.run_library("fetch_source imgui imgui=1.90.1+ds-1", archive)
        self.assertIn("present in .deps/imgui", kept.stdout)
        self.assertEqual(self.record("imgui"), "imgui=1.90.1+ds-1\n")
        open(os.path.join(self.deps, "imgui", ".fetched"), "w").close()
        changed = self.run_library("fetch_source imgui imgui=1.91-1", archive)
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertEqual(self.folder_version("imgui"), "1.91-1")
        self.assertEqual(self.downloads(), ["imgui=1.90.1+ds-1", "imgui=1.91-1"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    LIBRARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
