#!/usr/bin/env bash
# Signing: with a certificate and key given, the programs and the MSI carry a
# signature that osslsigncode verifies against that certificate; without them,
# and after a change to a signed file, verification fails.
#   signing_check.sh ENV WORK PROGRAM.exe...
set -euo pipefail
env_file="$1" work="$2"
shift 2
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
here="$(dirname "$0")"
openssl req -x509 -newkey rsa:3072 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 30 \
    -subj "/CN=Test Signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1; }

KVL_SIGN_CERT="$work/cert.pem" KVL_SIGN_KEY="$work/key.pem" \
    "$here/../../packaging/windows/package.sh" "$env_file" "$work/signed" "$@" >/dev/null
# shellcheck source=/dev/null
. "$env_file"
msi="$work/signed/KVL-USB-Utility-$KVL_VERSION-win64.msi"
verify "$msi" || fail "the signed MSI does not verify"
for program in "$@"; do
    verify "$work/signed/windows-stage/$KVL_PRODUCT_NAME/$(basename "$program")" ||
        fail "$(basename "$program") is not signed"
done
cp "$msi" "$work/altered.msi"
printf 'X' | dd of="$work/altered.msi" bs=1 seek=$(($(stat -c %s "$msi") / 2)) conv=notrunc 2>/dev/null
! verify "$work/altered.msi" || fail "an altered MSI still verifies"

env -u KVL_SIGN_CERT -u KVL_SIGN_KEY \
    "$here/../../packaging/windows/package.sh" "$env_file" "$work/unsigned" "$@" >/dev/null
! verify "$work/unsigned/KVL-USB-Utility-$KVL_VERSION-win64.msi" || fail "an unsigned MSI verifies"
echo "signed and verified"
