#!/usr/bin/env bash
# The release switch's rules (cmake/release_settings.cmake) against a table of settings: each row
# is fit for a release or names the setting that is not.
set -euo pipefail
rules=$(dirname "$0")/../../cmake/release_settings.cmake
key=eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmVkLWJ5LXRoZS1zZXJ2aWNl
dev_key=eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiZGV2In0.ZGV2LXNpZ25hdHVyZQ
site=https://download.tarvolix.test api=https://api.tarvolix.test sub=https://sub.tarvolix.test/sub

failures=0
# expect (ok | the setting named in the problem) then the settings that differ from the good ones
check() {
  local expect=$1 name=$2
  shift 2
  local args=(-DTVX_DEV_ORIGIN=http://127.0.0.1:54321 -DTVX_DEV_ANON_KEY=$dev_key
              -DTVX_DOWNLOAD_SITE_URL=$site -DTVX_DIRECT_CONTROL_PLANE_URL=$api
              -DTVX_PROXY_SUBSCRIPTION_BASE_URL=$sub -DTVX_ANON_KEY=$key "$@")
  local out rc=0
  out=$(cmake "${args[@]}" -P "$rules" 2>&1) || rc=$?
  if [[ $expect == ok ]]; then
    [[ $rc -eq 0 ]] || { echo "FAIL $name: refused: $out"; failures=$((failures + 1)); }
  elif [[ $rc -eq 0 ]] || ! grep -q "^$expect " <<<"$out"; then
    echo "FAIL $name: expected a problem with $expect, got (rc $rc): $out"
    failures=$((failures + 1))
  fi
  if grep -qF -- "${key:20}" <<<"$out" || grep -qF -- "${dev_key:20}" <<<"$out"; then
    echo "FAIL $name: a key was printed"
    failures=$((failures + 1))
  fi
}

check ok "real endpoints and key"
check ok "a manifest URL of its own" -DTVX_VERSION_MANIFEST_URL=https://cdn.tarvolix.test/v.json
check ok "a port on a real host" -DTVX_DIRECT_CONTROL_PLANE_URL=https://api.tarvolix.test:8443
check TVX_DOWNLOAD_SITE_URL "the development service" -DTVX_DOWNLOAD_SITE_URL=http://127.0.0.1:54321
check TVX_DOWNLOAD_SITE_URL "plain http" -DTVX_DOWNLOAD_SITE_URL=http://download.tarvolix.test
check TVX_DIRECT_CONTROL_PLANE_URL "loopback over https" -DTVX_DIRECT_CONTROL_PLANE_URL=https://127.0.0.1:54321
check TVX_DIRECT_CONTROL_PLANE_URL "localhost" -DTVX_DIRECT_CONTROL_PLANE_URL=https://LOCALHOST/api
check TVX_DIRECT_CONTROL_PLANE_URL "IPv6 loopback" "-DTVX_DIRECT_CONTROL_PLANE_URL=https://[::1]:443"
check TVX_PROXY_SUBSCRIPTION_BASE_URL "no /sub" -DTVX_PROXY_SUBSCRIPTION_BASE_URL=https://sub.tarvolix.test/links
check TVX_VERSION_MANIFEST_URL "a local manifest" -DTVX_VERSION_MANIFEST_URL=https://0.0.0.0/version.json
check TVX_ANON_KEY "no key" -DTVX_ANON_KEY=
check TVX_ANON_KEY "the development key" -DTVX_ANON_KEY=$dev_key
check TVX_ANON_KEY "not a JWT" -DTVX_ANON_KEY=changeme

[[ $failures -eq 0 ]] && echo "release settings: all rows as expected"
exit $((failures > 0))
