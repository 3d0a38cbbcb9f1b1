#!/usr/bin/env bash
# Makes what the installed-copy update test needs, in OUT:
#   tls/        a throwaway CA and a localhost certificate the feed server uses and the builds trust
#   keys/       two throwaway minisign key pairs (release, other)
#   prefix/     `make install` of version 2.0.0, built with the release key and a loopback feed
#   feed/       the files the feed server serves: archives/<case>/ and feeds/<case>.json, made by
#               `make package` (version 2.0.1) and by scripts/package from that build for the
#               refusals: a tampered byte, another key, a comment naming another version, no program
#   port        the loopback port the feed is built for
#   prepare.sh OUT
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out/tls" "$out/keys" "$out/feed/feeds" "$out/feed/archives"
out=$(cd "$out" && pwd)
old=2.0.0
new=2.0.1
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "$port" >"$out/port"
base="https://localhost:$port"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Quorvanel update test CA" \
  -keyout "$out/tls/ca.key" -out "$out/tls/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
  -keyout "$out/tls/server.key" -out "$out/tls/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$out/tls/ext"
openssl x509 -req -in "$out/tls/server.csr" -CA "$out/tls/ca.pem" -CAkey "$out/tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$out/tls/ext" -out "$out/tls/server.pem" 2>/dev/null

for k in release other; do minisign -G -W -f -p "$out/keys/$k.pub" -s "$out/keys/$k.key" >/dev/null; done
cmake_args="-DQUORV_UPDATER_PUBLIC_KEY=$(base64 -w0 "$out/keys/release.pub") -DQUORV_UPDATER_ENDPOINT=$base/feeds/stable.json -DQUORV_TEST_CA=$out/tls/ca.pem"

# The web application is the one the suite built; rebuild it only when it is missing.
skip_web=()
[ -f "$repo/renderer/index.html" ] && skip_web=(-o web -o deps)
export JOBS=${JOBS:-$(nproc)}
make -C "$repo" "${skip_web[@]}" install PREFIX="$out/prefix" BUILD_DIR="$out/build-$old" \
  CMAKE_ARGS="$cmake_args -DQUORV_VERSION=$old" >"$out/install.log"

package() {  # package CASE [scripts/package arguments...]
  local case=$1
  shift
  "$repo/scripts/package" --out "$out/feed/archives/$case" --url-base "$base/archives/$case" "$@" >/dev/null
  cp "$out/feed/archives/$case"/*.json "$out/feed/feeds/$case.json"
}
make -C "$repo" "${skip_web[@]}" package VERSION="$new" SIGNING_KEY="$out/keys/release.key" \
  PACKAGE_BUILD_DIR="$out/build-$new" PACKAGE_DIR="$out/feed/archives/good" PACKAGE_URL="$base/archives/good" \
  CMAKE_ARGS="$cmake_args" >"$out/package.log"
cp "$out/feed/archives/good"/*.json "$out/feed/feeds/good.json"

mkdir -p "$out/stage/program" "$out/stage/empty"
cp "$out/build-$new/src/main/quorvanel" "$out/stage/program/"
echo "Quorvanel $new" >"$out/stage/empty/README"
package other-key --from "$out/stage/program" --version "$new" --key "$out/keys/other.key"
package other-version --from "$out/stage/program" --version "$new" --key "$out/keys/release.key" --comment-version 1.0.0
package no-program --from "$out/stage/empty" --version "$new" --key "$out/keys/release.key"
# One byte changed after signing.
package tampered --from "$out/stage/program" --version "$new" --key "$out/keys/release.key"
python3 - "$out/feed/archives/tampered" <<'PY'
import pathlib, sys
archive = next(pathlib.Path(sys.argv[1]).glob("*.tar.gz"))
data = bytearray(archive.read_bytes())
data[len(data) // 2] ^= 0x01
archive.write_bytes(bytes(data))
PY
echo "prepared $out (feed port $port)"
