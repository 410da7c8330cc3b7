#!/usr/bin/python3
"""The soak's driver (scripts/soak starts it, with the simulated phone running): writes the
reply workbook, runs tolvane-cli, feeds the phone its trickle of events and faults on the
phone's clock, and judges every message from what the phone recorded and the run log."""
import glob
import json
import os
import random
import socket
import subprocess
import sys
import time
import zipfile
from xml.sax.saxutils import escape

HOURS = float(os.environ["SOAK_HOURS"])
WORK = os.environ["SOAK_WORK"]
CLI = os.environ["SOAK_CLI"]
SCALE = float(os.environ.get("TOLVANE_TIME_SCALE", "60"))
CONTROL_PORT = 7556
random.seed(int(os.environ.get("SOAK_SEED", "17")))

# The reply workbook: match cell, reply cell. Replies with emoji and quotes, a file whose
# name has full-width brackets, an album reply.
RULES = [
    ("价格多少钱报价", "您好，最新价格表已更新😀，请问您需要哪款产品？"),
    ("资料说明书", "资料##价格表.pdf"),
    ("图片实拍", "请看实拍图$$"),
    ("你好在吗您好", "您好，在的，请问有什么可以帮您？"),
    ("地址在哪", '我们的地址是："XX路88号"，欢迎到店。'),
    ("目录", "目录##产品目录（2026版）.pdf"),
    ("发货😀什么时候", "今天下单，明天发货 🚚 O'Brien's 也一样"),
]
# What customers write; "" is a message whose text does not reach automation.
MESSAGES = ["价格", "多少钱", "资料", "说明书", "图片", "实拍", "你好", "在吗", "地址", "目录", "😀",
            "发货", "什么时候", "谢谢老板", '他说"好的"', "O'Brien's order", ""]
FILES = ["价格表.pdf", "产品目录（2026版）.pdf"]
# Decoys: newer, so listed first in the picker, and found by the searches for the files.
DECOYS = ["旧价格表.pdf", "价格表.pdf.bak", "产品目录（2025版）.pdf", "报价单.xlsx"]
CHATS = ["客户%02d" % i for i in range(1, 41)]


def write_workbook(path):
    """A minimal .xlsx with inline strings: one sheet, a header row, then the rules."""
    def row(r, values):
        cells = "".join('<c r="%s%d" t="inlineStr"><is><t xml:space="preserve">%s</t></is></c>'
                        % (col, r, escape(v)) for col, v in zip("AB", values))
        return '<row r="%d">%s</row>' % (r, cells)
    rows = [row(1, ("关键词", "回复"))] + [row(i + 2, rule) for i, rule in enumerate(RULES)]
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<sheetData>%s</sheetData></worksheet>' % "".join(rows))
    ns = "http://schemas.openxmlformats.org"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="%s/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '</Types>' % ns)
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>' % (ns, ns))
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s/spreadsheetml/2006/main" '
                   'xmlns:r="%s/officeDocument/2006/relationships"><sheets>'
                   '<sheet name="自动回复" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, ns))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>' % (ns, ns))
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def expected_reply(message, newest_picture):
    """(kind, value) that the phone must record for the message, or None: no reply."""
    if message == "":
        return None
    for match, reply in RULES:
        if message in match:
            if "$$" in reply:
                return ("picture", newest_picture)
            if "##" in reply:
                return ("file", reply.rsplit("##", 1)[1])
            return ("text", reply)
    return None


def control(request):
    for attempt in range(50):
        try:
            with socket.create_connection(("127.0.0.1", CONTROL_PORT), timeout=30) as s:
                s.sendall((json.dumps(request, ensure_ascii=False) + "\n").encode())
                data = b""
                while not data.endswith(b"\n"):
                    chunk = s.recv(1 << 20)
                    if not chunk:
                        break
                    data += chunk
            answer = json.loads(data)
            if not answer.get("ok"):
                raise RuntimeError("phone: %s: %s" % (request, answer.get("error")))
            return answer
        except (OSError, ValueError):
            time.sleep(0.1)
    raise RuntimeError("phone: no answer to %s" % request)


def fault(name, value=None):
    request = {"cmd": "fault", "name": name}
    if value is not None:
        request["value"] = value
    control(request)


def log_text():
    """Everything the runs wrote (standard output of every tolvane-cli started)."""
    text = ""
    for path in sorted(glob.glob(os.path.join(WORK, "run-*.out"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


def process_figures(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        return rss, len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, StopIteration):
        return None, None


def check_summary(final):
    """Whether the run summary that tolvane-cli report prints from the run logs counts what
    the phone recorded: replies sent, requests accepted, posts liked. (matches, line)"""
    try:
        out = subprocess.run([CLI, "report"], cwd=WORK, capture_output=True, text=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired) as error:
        return False, "未能运行：%s" % error
    lines = out.splitlines()
    header = next((l.split() for l in lines if l.startswith("日期")), None)
    total = next((l.split() for l in lines if l.startswith("合计")), None)
    if not header or not total or len(header) != len(total):
        return False, "输出中没有合计行"
    counts = dict(zip(header[1:], (int(v) for v in total[1:])))
    pairs = [("回复", counts.get("文字回复", 0) + counts.get("文件回复", 0) + counts.get("相册回复", 0), len(final["sent"])),
             ("通过好友", counts.get("通过好友", 0), len(final["accepted"])),
             ("点赞", counts.get("点赞", 0), len(final["liked"]))]
    text = "，".join("%s %d（手机 %d）" % p for p in pairs)
    matches = all(a == b for _, a, b in pairs)
    return matches, ("与手机记录一致：" if matches else "与手机记录不一致：") + text


class Run:
    """tolvane-cli run, started again when it ends."""

    def __init__(self):
        self.proc = None
        self.starts = 0

    def ensure(self):
        if self.proc is not None and self.proc.poll() is None:
            return
        self.starts += 1
        out = open(os.path.join(WORK, "run-%03d.out" % self.starts), "w")
        self.proc = subprocess.Popen([CLI, "run"], cwd=WORK, stdout=out, stderr=subprocess.STDOUT)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def main():
    write_workbook(os.path.join(WORK, "config", "自动回复配置.xlsx"))
    for name in FILES:
        control({"cmd": "file", "name": name, "size": 20480})
    for name in DECOYS:
        control({"cmd": "file", "name": name, "size": 1024})
    pictures = ["IMG_0001.jpg", "IMG_0002.jpg"]
    for name in pictures:
        control({"cmd": "picture", "name": name})

    total = HOURS * 3600.0  # simulated seconds of trickle and faults
    catch_up = 1200.0  # then 20 simulated minutes without faults or new events
    start = time.monotonic()

    def sim_now():
        return (time.monotonic() - start) * SCALE

    # The schedule, in simulated seconds: events at random intervals, faults every 40
    # minutes in turn; a fault that lasts is undone later.
    events = []
    t = 60.0
    while t < total:
        events.append((t, "message"))
        t += random.uniform(30, 330)
    t = 300.0
    while t < total:
        events.append((t, "request"))
        t += random.uniform(600, 2400)
    t = 600.0
    while t < total:
        events.append((t, "post"))
        t += random.uniform(900, 3000)
    faults = [
        ("crash_server", None), ("drop_transport", None), ("drop_connections", None),
        ("source_timeouts", 3), ("killed_dumps", 3), ("idle_errors", 2), ("popup_update", None),
        ("hide_badges", None), ("kill_wechat", None), ("popup_anr", None), ("picker_grid", None),
        ("delay", None), ("hide_text", None), ("after_accept_contact", None),
    ]
    t, i = 1800.0, 0
    while t < total - 600:
        events.append((t, "fault:%d" % (i % len(faults))))
        t += 2400
        i += 1
    events.sort()

    run = Run()
    run.ensure()
    # The figures at the start are taken once the run is under way (start-up done).
    first_figures = None
    figures_at = min(3600.0, total / 10)

    # Every message: chat, text, what must come, index of the chat's next sent item then,
    # failure lines for the chat then.
    messages = []
    busy = {}  # chat -> index into messages of its message still open
    undo = []  # (when, action)
    hidden = [False]  # whether WeChat hides text now
    faults_done = []
    requests_sent = posts_sent = 0
    report = control({"cmd": "report"})

    def sent_for(chat, r):
        return [s for s in r["sent"] if s["chat"] == chat]

    def failure_lines(chat, text):
        return text.count("自动回复失败（%s）" % chat)

    def settle(r, text):
        """Closes the open messages whose outcome is known."""
        for chat, index in list(busy.items()):
            m = messages[index]
            items = sent_for(chat, r)
            if len(items) > m["base"]:
                m["got"] = items[m["base"]]
                del busy[chat]
            elif chat not in r["unread"] and (m["want"] is None or m["either"]) and sim_now() - m["at"] > 120:
                del busy[chat]
            elif failure_lines(chat, text) > m["failures"]:
                m["failed"] = True
                del busy[chat]

    pending = list(events)
    last_settle = 0.0
    while True:
        now = sim_now()
        if now >= total + catch_up:
            break
        run.ensure()
        if first_figures is None and now >= figures_at:
            first_figures = process_figures(run.proc.pid)
        while undo and undo[0][0] <= now:
            undo.pop(0)[1]()
        while pending and pending[0][0] <= now:
            _, what = pending.pop(0)
            if what == "message":
                free = [c for c in CHATS if c not in busy]
                if not free:
                    continue
                chat = random.choice(free)
                text = random.choice(MESSAGES)
                r = control({"cmd": "report"})
                messages.append({"chat": chat, "text": text, "want": expected_reply(text, pictures[-1]),
                                 "base": len(sent_for(chat, r)), "failures": failure_lines(chat, log_text()),
                                 "at": now, "got": None, "failed": False, "either": hidden[0]})
                busy[chat] = len(messages) - 1
                control({"cmd": "message", "chat": chat, "text": text})
            elif what == "request":
                requests_sent += 1
                control({"cmd": "friend_request", "name": "新朋友%03d" % requests_sent})
            elif what == "post":
                posts_sent += 1
                control({"cmd": "post", "author": "好友%03d" % posts_sent, "text": "动态%03d" % posts_sent})
            else:
                name, value = faults[int(what.split(":")[1])]
                faults_done.append(name)
                if name in ("crash_server", "drop_transport", "drop_connections"):
                    fault(name, True if name == "drop_transport" else None)
                elif name in ("source_timeouts", "killed_dumps", "idle_errors"):
                    fault(name, value)
                elif name == "popup_update":
                    fault("popup", "update")
                elif name == "popup_anr":
                    # The system's window of an app that does not respond stays until a
                    # button is tapped; after 15 minutes someone does.
                    fault("popup", "anr")
                    undo.append((now + 900, lambda: fault("popup", "")))
                elif name == "hide_badges":
                    fault("hide_id", "o_u")
                    undo.append((now + 600, lambda: fault("show_id", "o_u")))
                elif name == "kill_wechat":
                    control({"cmd": "shell", "command": "am force-stop com.tencent.mm"})
                elif name == "picker_grid":
                    fault("picker_view", "grid")
                    undo.append((now + 3600, lambda: fault("picker_view", "list")))
                elif name == "delay":
                    fault("delay_ms", 300)
                    undo.append((now + 600, lambda: fault("delay_ms", 0)))
                elif name == "hide_text":
                    # A WeChat that hides text: a message read meanwhile gets no reply, one
                    # read before or after gets its reply; both are right.
                    fault("hide_text", True)
                    hidden[0] = True
                    for chat, index in busy.items():
                        messages[index]["either"] = True

                    def show_text():
                        fault("hide_text", False)
                        hidden[0] = False
                    undo.append((now + 600, show_text))
                elif name == "after_accept_contact":
                    fault("after_accept", "contact")
                    undo.append((now + 3600, lambda: fault("after_accept", "list")))
                undo.sort(key=lambda u: u[0])
        if now - last_settle > 30:
            settle(control({"cmd": "report"}), log_text())
            last_settle = now
        time.sleep(0.05)

    end_figures = process_figures(run.proc.pid) if run.proc.poll() is None else (None, None)
    final = control({"cmd": "report"})
    text = log_text()
    settle(final, text)
    run.stop()

    # Judgement of every message.
    right = wrong = failed = lost = unanswered_ok = 0
    wrong_cases, lost_cases = [], []
    claimed = {}
    for m in messages:
        got = (m["got"]["kind"], m["got"]["value"]) if m["got"] else None
        if m["got"]:
            claimed.setdefault(m["chat"], set()).add(m["base"])
        if got is not None:
            if got == m["want"] or (m["either"] and got == expected_reply(m["text"], pictures[-1])):
                right += 1
            else:
                wrong += 1
                wrong_cases.append((m["chat"], m["text"], m["want"], got))
        elif m["want"] is None or m["either"]:
            unanswered_ok += 1
        elif m["failed"] or failure_lines(m["chat"], text) > m["failures"]:
            failed += 1
        else:
            lost += 1
            lost_cases.append((m["chat"], m["text"], m["want"]))
    # A reply that answers no message (a second answer, or one to a message that wants none).
    for chat in CHATS:
        for i, _ in enumerate(sent_for(chat, final)):
            if i not in claimed.get(chat, set()):
                wrong += 1
                wrong_cases.append((chat, "(无对应消息)", None, sent_for(chat, final)[i]))
    restarts = run.starts - 1
    summary_matches, summary_line = check_summary(final)

    def figures(f):
        if not f:
            return "未测得"
        return "内存 %s kB，打开的文件 %s 个" % (f[0], f[1])

    print()
    print("soak: %.1f 模拟小时（另加 20 分钟收尾），实际用时 %.0f 秒" % (HOURS, time.monotonic() - start))
    print("  收到消息                %d" % len(messages))
    print("  回复正确                %d" % right)
    print("  无需回复（无规则/无文字） %d" % unanswered_ok)
    print("  回复错误（须为 0）       %d" % wrong)
    print("  已记录为失败            %d" % failed)
    print("  丢失且无记录（须为 0）   %d" % lost)
    print("  好友申请：发出 %d，接受 %d，结束时待处理 %d" % (requests_sent, len(final["accepted"]), final["pending_requests"]))
    print("  朋友圈：发出 %d，点赞 %d，结束时未点赞 %d" % (posts_sent, len(final["liked"]), final["unliked_posts"]))
    print("  故障 %d 次：%s" % (len(faults_done), "、".join(faults_done)))
    print("  重启 %d 次（tolvane-cli run 结束后重新运行）" % restarts)
    print("  开始：%s" % figures(first_figures))
    print("  结束：%s" % figures(end_figures))
    print("  运行统计（tolvane-cli report）：%s" % summary_line)
    for case in wrong_cases[:20]:
        print("  回复错误：%s" % (case,))
    for case in lost_cases[:20]:
        print("  丢失：%s" % (case,))
    bad = wrong or lost or final["pending_requests"] or final["unliked_posts"] or not summary_matches
    print("soak: %s" % ("FAILED" if bad else "OK"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
