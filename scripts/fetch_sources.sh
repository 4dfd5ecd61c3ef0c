# Sourced by scripts/setup (and its test): where the Debian source packages come
# from, and fetching them into $deps. Each fetched folder records the pin it was
# fetched for in its .fetched file, so a changed pin fetches again.
#
# Needs: $deps (the folder), apt-get and apt-cache with deb-src entries.

say() { printf 'setup: %s\n' "$*"; }

# The Debian mirror the machine's own apt sources use for its release (a "deb"
# entry of suite CODENAME), in one-line or deb822 form; nothing when there is none.
# Our own deb-src file is not looked at.
debian_mirror() { # apt-folder codename
  local apt="$1" codename="$2" file
  for file in "$apt/sources.list" "$apt"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$codename" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$file"
  done | head -n 1 | grep . && return 0
  for file in "$apt"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    case "$(basename "$file")" in tessarine-src.sources) continue ;; esac
    awk -v suite="$codename" '
      function flush() {
        if (deb && found && uri != "") { print uri; done = 1 }
        deb = 0; found = 0; uri = ""
      }
      /^[ \t]*$/ { flush(); if (done) exit; next }
      /^[ \t]*#/ { next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) found = 1 }
      END { if (!done) flush() }' "$file"
  done | head -n 1 | grep .
}

# The source versions of NAME the archive holds now.
archive_versions() { # name
  apt-cache showsrc "$1" 2>/dev/null |
    awk -v name="$1" '/^Package: /{ package = $2 } /^Version: /{ if (package == name) print $2 }'
}

# The version to fetch for a pin: the pin itself while the archive has it, else
# the newest revision of the same upstream release (said so); fails when there is none.
version_to_fetch() { # name pinned-version
  local name="$1" pin="$2" upstream="${2%-*}" versions best="" v
  versions=$(archive_versions "$name")
  if printf '%s\n' "$versions" | grep -qxF -- "$pin"; then
    printf '%s\n' "$pin"
    return 0
  fi
  for v in $versions; do
    [ "${v%-*}" = "$upstream" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done
  if [ -z "$best" ]; then
    say "$name=$pin has left the archive, and no revision of its upstream release $upstream is there: update the pin in scripts/setup" >&2
    return 1
  fi
  say "$name=$pin has left the archive: fetching $name=$best, the current revision of the same upstream release" >&2
  printf '%s\n' "$best"
}

# True when the folder holds what the pin asks for. A folder an older setup
# fetched has an empty record: a source package's own changelog then says which
# version it is, and a folder without one is taken for the pin (the pins never
# changed while records were empty).
fetched_for() { # folder package=version
  local dir="$1" spec="$2" record="$deps/$1/.fetched"
  [ -f "$record" ] || return 1
  if [ ! -s "$record" ]; then
    local changelog="$deps/$dir/debian/changelog" version
    if [ -f "$changelog" ]; then
      version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
      [ "${spec%%=*}=$version" = "$spec" ] || return 1
    fi
    printf '%s\n' "$spec" >"$record"
  fi
  [ "$(head -n 1 "$record")" = "$spec" ]
}

# Puts a freshly unpacked folder in place of the old one, with two renames, so a
# build reading the folder meanwhile finds one whole tree or the other.
replace_folder() { # unpacked-folder folder work
  local new="$1" dir="$2" work="$3"
  if [ -e "$deps/$dir" ]; then mv "$deps/$dir" "$work/replaced"; fi
  mv "$new" "$deps/$dir"
}

record_fetch() { # folder package=version fetched-version
  local dir="$1" spec="$2" version="$3" name="${2%%=*}"
  {
    printf '%s\n' "$spec"
    [ "${spec#*=}" = "$version" ] || printf 'fetched %s=%s\n' "$name" "$version"
  } >"$deps/$dir/.fetched"
}

# Fetches a pin's source into the folder, unless it holds it already. The unpack
# function makes "$work/unpacked" from what apt-get brought into "$work".
fetch_into() { # folder package=version what unpack-function [its arguments...]
  local dir="$1" spec="$2" what="$3" unpack="$4" name="${2%%=*}" pin="${2#*=}"
  shift 4
  if fetched_for "$dir" "$spec"; then
    say "$what $spec present in .deps/$dir"
    return 0
  fi
  local version
  version=$(version_to_fetch "$name" "$pin") || return 1
  say "fetching $what $name=$version into .deps/$dir"
  local work
  work=$(mktemp -d "$deps/fetch.XXXXXX")
  if ! (cd "$work" && apt-get source --download-only -q "$name=$version" >/dev/null); then
    rm -rf "$work"
    say "the source of $name=$version could not be downloaded" >&2
    return 1
  fi
  "$unpack" "$work" "$name" "$@"
  replace_folder "$work/unpacked" "$dir" "$work"
  rm -rf "$work"
  record_fetch "$dir" "$spec" "$version"
}

unpack_source() { # work package
  local dsc
  dsc=$(ls "$1"/"$2"_*.dsc | head -n 1)
  (cd "$1" && dpkg-source -x --no-check "$dsc" unpacked >/dev/null)
}

# vkd3d-shader, as Wine's source bundles it: only its folder and Wine's own list
# headers are unpacked from the 28 MB tarball.
unpack_vkd3d() { # work package tarball-top-folder
  local work="$1" top="$3" tarball
  tarball=$(ls "$work"/"$2"_*.orig.tar.* | head -n 1)
  tar -xf "$tarball" -C "$work" "$top/libs/vkd3d" "$top/include/wine"
  mkdir -p "$work/unpacked"
  mv "$work/$top/libs/vkd3d" "$work/unpacked/vkd3d"
  mv "$work/$top/include/wine" "$work/unpacked/wine"
}

fetch_source() { fetch_into "$1" "$2" "source of" unpack_source; }  # folder package=version
fetch_vkd3d() { fetch_into "$1" "$2" "vkd3d of" unpack_vkd3d "$3"; }  # folder package=version tarball-top
