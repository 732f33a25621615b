#!/usr/bin/env bash
# Downloads the models the program looks for in its models folder but cannot
# ship: the speaker-verification model (titanet_large.onnx), the diarization
# model (campplus.onnx) and retrieval's sentence model with its vocabulary
# (all-MiniLM-L6-v2.onnx, all-MiniLM-L6-v2.vocab.txt), about 220 MB in all.
# models.txt beside this script lists each file's public address, size and
# SHA-256.
#
#   download.sh [--dest FOLDER] [--manifest LIST]
#
# Where the files go: run from a source checkout (<checkout>/resources/models),
# into the checkout's .deps/models, where a development build looks; run from an
# installed program's resources/models, into that folder. --dest names another
# folder; --manifest another list in the form of models.txt.
#
# Each file is downloaded into a temporary file beside its final name, checked
# for its size and its SHA-256, and only then renamed into place: the folder
# never holds a partial or wrong model under a model's name, and a file already
# installed is replaced only by a checked one. A file already present with the
# right size and checksum is left alone, so a second run downloads nothing.
# One line per file says what happened; the exit status is 0 when every file
# is in place, 1 when one was refused or could not be fetched, 2 for a wrong
# command line.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
manifest="$here/models.txt"
dest=""

usage() {
  echo "usage: download.sh [--dest FOLDER] [--manifest LIST]" >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --dest) (($# >= 2)) || usage; dest=$2; shift 2 ;;
    --manifest) (($# >= 2)) || usage; manifest=$2; shift 2 ;;
    *) usage ;;
  esac
done
if [[ -z $dest ]]; then
  checkout=$(cd "$here/../.." && pwd)
  if [[ $(basename "$here") == models && $(basename "$(dirname "$here")") == resources &&
        -f "$checkout/CMakePresets.json" ]]; then
    dest="$checkout/.deps/models"
  else
    dest=$here
  fi
fi
if [[ ! -r $manifest ]]; then
  echo "download.sh: cannot read the list of models $manifest" >&2
  exit 2
fi
for tool in curl sha256sum stat mktemp; do
  if ! command -v "$tool" >/dev/null; then
    echo "download.sh: $tool is needed and not installed" >&2
    exit 1
  fi
done
mkdir -p "$dest"

temp=""
trap 'if [[ -n $temp ]]; then rm -f "$temp"; fi' EXIT

# size_of FILE, sha_of FILE
size_of() { stat -c %s "$1"; }
sha_of() { sha256sum "$1" | cut -d' ' -f1; }

installed=0
present=0
refused=0
# refuse NAME REASON: drops the download and counts the refusal.
refuse() {
  echo "$1: refused: $2; nothing installed"
  rm -f "$temp"
  temp=""
  refused=$((refused + 1))
}
while read -r name size sha url extra; do
  [[ -z ${name:-} || $name == \#* ]] && continue
  if [[ -z ${url:-} || -n ${extra:-} || ! $size =~ ^[0-9]+$ || ! $sha =~ ^[0-9a-f]{64}$ ||
        $name == */* || $name == .* ]]; then
    echo "download.sh: $manifest: malformed line for ${name}" >&2
    exit 2
  fi
  final="$dest/$name"
  if [[ -f $final ]]; then
    if [[ $(size_of "$final") == "$size" && $(sha_of "$final") == "$sha" ]]; then
      echo "$name: already installed in $dest ($size bytes, SHA-256 checked); nothing to do"
      present=$((present + 1))
      continue
    fi
    echo "$name: the file in $dest is not the expected one; downloading it again"
  fi
  echo "$name: downloading $size bytes from $url"
  temp=$(mktemp "$dest/.$name.XXXXXX")
  # Redirects (Hugging Face and GitHub hand the file to their storage) stay on HTTPS.
  if ! curl --fail --location --silent --show-error --proto '=https,http' --proto-redir '=https' \
      --retry 2 --speed-limit 1024 --speed-time 60 --max-filesize "$size" \
      --output "$temp" "$url" </dev/null; then
    refuse "$name" "the download did not complete"
    continue
  fi
  got=$(size_of "$temp")
  if [[ $got != "$size" ]]; then
    refuse "$name" "$got bytes arrived, $size expected (a truncated or wrong file)"
    continue
  fi
  digest=$(sha_of "$temp")
  if [[ $digest != "$sha" ]]; then
    refuse "$name" "its SHA-256 is $digest, $sha expected (a wrong file)"
    continue
  fi
  chmod 0644 "$temp"
  mv -f "$temp" "$final"
  temp=""
  echo "$name: installed in $dest ($size bytes, SHA-256 checked)"
  installed=$((installed + 1))
done < "$manifest"

echo "download.sh: $installed installed, $present already in place, $refused refused"
((refused == 0))
