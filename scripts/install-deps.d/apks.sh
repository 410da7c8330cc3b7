#!/usr/bin/env bash
# Fetches the two APK pairs of Appium's UiAutomator2 server from the npm registry: 8.1.2
# (the last that runs below Android 8, API 26) and the current one. They land in
# ${TOLVANE_APK_DIR:-$HOME/.cache/tolvane/apks}/<version>/ and are never committed.
# Idempotent: a version whose two files are present is skipped.
set -euo pipefail
apk_dir="${TOLVANE_APK_DIR:-$HOME/.cache/tolvane/apks}"
versions=(8.1.2 10.6.6)

for ver in "${versions[@]}"; do
  dest="$apk_dir/$ver"
  server="appium-uiautomator2-server-v$ver.apk"
  test_apk="appium-uiautomator2-server-debug-androidTest.apk"
  if [ -s "$dest/$server" ] && [ -s "$dest/$test_apk" ]; then
    continue
  fi
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  echo "apks: fetching appium-uiautomator2-server@$ver"
  (cd "$tmp" && npm pack --silent "appium-uiautomator2-server@$ver" >/dev/null)
  tarball="$(ls "$tmp"/*.tgz)"
  tar -xzf "$tarball" -C "$tmp"
  mkdir -p "$dest"
  cp "$tmp/package/apks/$server" "$dest/$server.part"
  cp "$tmp/package/apks/$test_apk" "$dest/$test_apk.part"
  mv "$dest/$server.part" "$dest/$server"
  mv "$dest/$test_apk.part" "$dest/$test_apk"
  rm -rf "$tmp"
  trap - EXIT
done
