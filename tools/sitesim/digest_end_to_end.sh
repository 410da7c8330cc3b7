#!/bin/sh
# Starts the stand-in site on a free port and checks what `tolvane-cli digest` shows of its
# release notes, then of a page it does not have.
set -eu
sitesim="$1"
cli="$2"
out="$(mktemp)"
"$sitesim" --port 0 --version 1.1.0 >"$out" 2>/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$out" "$out.missing"' EXIT
for _ in $(seq 1 100); do
  url="$(sed -n 's/^sitesim: //p' "$out")"
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "sitesim did not start"; exit 1; }

expected="$(printf '\nTolvane 1.1.0\n\n自动回复支持按关键词发送相册图片\n\n修复朋友圈点赞偶尔停在第一条的问题\n感谢各位用户的反馈，请及时更新。\n请及时更新\n\nTolvane 1.0.0\n\n首个正式版本')"
actual="$("$cli" digest "$url/tolvane_update_note/")"
if [ "$actual" != "$expected" ]; then
  echo "unexpected digest:"; echo "$actual"; exit 1
fi
if "$cli" digest "$url/missing/" >"$out.missing"; then
  echo "a 404 page gave a digest"; exit 1
fi
grep -q '^请求失败：' "$out.missing" || { echo "no failure text:"; cat "$out.missing"; exit 1; }
rm -f "$out.missing"
echo "ok"
