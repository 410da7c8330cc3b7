#!/usr/bin/python3
"""The soak's driver (scripts/soak starts it, with the simulated phone running): writes the
reply workbook, runs tolvane-cli, feeds the phone its trickle of events and faults on the
phone's clock, and judges every message from what the phone recorded and the run log."""
import glob
import os
import random
import subprocess
import sys
import time
import zipfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from phone_control import control  # noqa: E402
from stop_process import stop_process  # noqa: E402

HOURS = float(os.environ["SOAK_HOURS"])
WORK = os.environ["SOAK_WORK"]
CLI = os.environ["SOAK_CLI"]
SCALE = float(os.environ.get("TOLVANE_TIME_SCALE", "60"))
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


def send_fault(name, value=None):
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
        if self.proc is not None:
            stop_process(self.proc)


class Schedule:
    """When things happen, in simulated seconds: customers' messages, friend requests and
    posts at random intervals, a fault every 40 minutes in turn, and the undoing of a fault
    that lasts."""

    FAULTS = [
        ("crash_server", None), ("drop_transport", None), ("drop_connections", None),
        ("source_timeouts", 3), ("killed_dumps", 3), ("idle_errors", 2), ("popup_update", None),
        ("hide_badges", None), ("kill_wechat", None), ("popup_anr", None), ("picker_grid", None),
        ("delay", None), ("hide_text", None), ("after_accept_contact", None),
    ]

    def __init__(self, total):
        self.events = []
        for kind, first, low, high in (("message", 60.0, 30, 330), ("request", 300.0, 600, 2400),
                                       ("post", 600.0, 900, 3000)):
            t = first
            while t < total:
                self.events.append((t, kind, None))
                t += random.uniform(low, high)
        t, i = 1800.0, 0
        while t < total - 600:
            self.events.append((t, "fault", self.FAULTS[i % len(self.FAULTS)]))
            t += 2400
            i += 1
        self.events.sort(key=lambda e: e[0])
        self.undo = []  # (when, action)

    def later(self, when, action):
        self.undo.append((when, action))
        self.undo.sort(key=lambda u: u[0])

    def due(self, now):
        """Undoes the faults whose time is up; gives the events due by now."""
        while self.undo and self.undo[0][0] <= now:
            self.undo.pop(0)[1]()
        while self.events and self.events[0][0] <= now:
            yield self.events.pop(0)

    def fault(self, fault, now, trickle):
        """Puts the fault on the phone, and schedules its end when it lasts."""
        name, value = fault
        if name in ("crash_server", "drop_connections"):
            send_fault(name)
        elif name == "drop_transport":
            send_fault(name, True)
        elif name in ("source_timeouts", "killed_dumps", "idle_errors"):
            send_fault(name, value)
        elif name == "popup_update":
            send_fault("popup", "update")
        elif name == "popup_anr":
            # The system's window of an app that does not respond stays until a button is
            # tapped; after 15 minutes someone does.
            send_fault("popup", "anr")
            self.later(now + 900, lambda: send_fault("popup", ""))
        elif name == "hide_badges":
            send_fault("hide_id", "o_u")
            self.later(now + 600, lambda: send_fault("show_id", "o_u"))
        elif name == "kill_wechat":
            control({"cmd": "shell", "command": "am force-stop com.tencent.mm"})
        elif name == "picker_grid":
            send_fault("picker_view", "grid")
            self.later(now + 3600, lambda: send_fault("picker_view", "list"))
        elif name == "delay":
            send_fault("delay_ms", 300)
            self.later(now + 600, lambda: send_fault("delay_ms", 0))
        elif name == "hide_text":
            trickle.hide_text(True)
            self.later(now + 600, lambda: trickle.hide_text(False))
        elif name == "after_accept_contact":
            send_fault("after_accept", "contact")
            self.later(now + 3600, lambda: send_fault("after_accept", "list"))


class Trickle:
    """What the customers send, and every message with what must come of it: its chat,
    text, the reply it wants, the chat's count of sent items and of failure lines when it
    came, and what came."""

    def __init__(self, pictures):
        self.pictures = pictures
        self.messages = []
        self.busy = {}  # chat -> index into messages of its message still open
        self.hidden = False  # whether WeChat hides text now
        self.requests_sent = self.posts_sent = 0

    def message(self, now):
        free = [c for c in CHATS if c not in self.busy]
        if not free:
            return
        chat = random.choice(free)
        text = random.choice(MESSAGES)
        r = control({"cmd": "report"})
        self.messages.append({"chat": chat, "text": text, "want": expected_reply(text, self.pictures[-1]),
                              "base": len(sent_for(chat, r)), "failures": failure_lines(chat, log_text()),
                              "at": now, "got": None, "failed": False, "either": self.hidden})
        self.busy[chat] = len(self.messages) - 1
        control({"cmd": "message", "chat": chat, "text": text})

    def request(self):
        self.requests_sent += 1
        control({"cmd": "friend_request", "name": "新朋友%03d" % self.requests_sent})

    def post(self):
        self.posts_sent += 1
        control({"cmd": "post", "author": "好友%03d" % self.posts_sent, "text": "动态%03d" % self.posts_sent})

    def hide_text(self, hidden):
        """A WeChat that hides text: a message read meanwhile gets no reply, one read
        before or after gets its reply; both are right."""
        send_fault("hide_text", hidden)
        self.hidden = hidden
        for index in self.busy.values():
            self.messages[index]["either"] = self.messages[index]["either"] or hidden

    def settle(self, r, text, now):
        """Closes the open messages whose outcome is known."""
        for chat, index in list(self.busy.items()):
            m = self.messages[index]
            items = sent_for(chat, r)
            if len(items) > m["base"]:
                m["got"] = items[m["base"]]
                del self.busy[chat]
            elif chat not in r["unread"] and (m["want"] is None or m["either"]) and now - m["at"] > 120:
                del self.busy[chat]
            elif failure_lines(chat, text) > m["failures"]:
                m["failed"] = True
                del self.busy[chat]


class Judge:
    """Every message judged from what the phone recorded and the run log: answered right,
    answered wrong, logged as failed, or lost without a line; and every reply that answers
    no message."""

    def __init__(self, trickle, final, text):
        self.final = final
        self.right = self.wrong = self.failed = self.lost = self.unanswered_ok = 0
        self.wrong_cases, self.lost_cases = [], []
        claimed = {}
        newest_picture = trickle.pictures[-1]
        for m in trickle.messages:
            got = (m["got"]["kind"], m["got"]["value"]) if m["got"] else None
            if m["got"]:
                claimed.setdefault(m["chat"], set()).add(m["base"])
            if got is not None:
                if got == m["want"] or (m["either"] and got == expected_reply(m["text"], newest_picture)):
                    self.right += 1
                else:
                    self.wrong += 1
                    self.wrong_cases.append((m["chat"], m["text"], m["want"], got))
            elif m["want"] is None or m["either"]:
                self.unanswered_ok += 1
            elif m["failed"] or failure_lines(m["chat"], text) > m["failures"]:
                self.failed += 1
            else:
                self.lost += 1
                self.lost_cases.append((m["chat"], m["text"], m["want"]))
        for chat in CHATS:
            for i, item in enumerate(sent_for(chat, final)):
                if i not in claimed.get(chat, set()):
                    self.wrong += 1
                    self.wrong_cases.append((chat, "(无对应消息)", None, item))
        self.summary_matches, self.summary_line = check_summary(final)

    def bad(self):
        f = self.final
        return bool(self.wrong or self.lost or f["pending_requests"] or f["unliked_posts"] or not self.summary_matches)

    def print(self, trickle, faults_done, restarts, figures_at_start, figures_at_end, seconds):
        def figures(f):
            return "内存 %s kB，打开的文件 %s 个" % f if f and f[0] is not None else "未测得"
        f = self.final
        print()
        print("soak: %.1f 模拟小时（另加 20 分钟收尾），实际用时 %.0f 秒" % (HOURS, seconds))
        print("  收到消息                %d" % len(trickle.messages))
        print("  回复正确                %d" % self.right)
        print("  无需回复（无规则/无文字） %d" % self.unanswered_ok)
        print("  回复错误（须为 0）       %d" % self.wrong)
        print("  已记录为失败            %d" % self.failed)
        print("  丢失且无记录（须为 0）   %d" % self.lost)
        print("  好友申请：发出 %d，接受 %d，结束时待处理 %d" % (trickle.requests_sent, len(f["accepted"]),
                                                  f["pending_requests"]))
        print("  朋友圈：发出 %d，点赞 %d，结束时未点赞 %d" % (trickle.posts_sent, len(f["liked"]), f["unliked_posts"]))
        print("  故障 %d 次：%s" % (len(faults_done), "、".join(faults_done)))
        print("  重启 %d 次（tolvane-cli run 结束后重新运行）" % restarts)
        print("  开始：%s" % figures(figures_at_start))
        print("  结束：%s" % figures(figures_at_end))
        print("  运行统计（tolvane-cli report）：%s" % self.summary_line)
        for case in self.wrong_cases[:20]:
            print("  回复错误：%s" % (case,))
        for case in self.lost_cases[:20]:
            print("  丢失：%s" % (case,))
        print("soak: %s" % ("FAILED" if self.bad() else "OK"))


def sent_for(chat, r):
    return [s for s in r["sent"] if s["chat"] == chat]


def failure_lines(chat, text):
    return text.count("自动回复失败（%s）" % chat)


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
    schedule = Schedule(total)
    trickle = Trickle(pictures)
    run = Run()
    run.ensure()
    # The figures at the start are taken once the run is under way (start-up done).
    first_figures = None
    figures_at = min(3600.0, total / 10)
    faults_done = []
    last_settle = 0.0
    while True:
        now = (time.monotonic() - start) * SCALE
        if now >= total + catch_up:
            break
        run.ensure()
        if first_figures is None and now >= figures_at:
            first_figures = process_figures(run.proc.pid)
        for _, kind, fault in schedule.due(now):
            if kind == "message":
                trickle.message(now)
            elif kind == "request":
                trickle.request()
            elif kind == "post":
                trickle.post()
            else:
                faults_done.append(fault[0])
                schedule.fault(fault, now, trickle)
        if now - last_settle > 30:
            trickle.settle(control({"cmd": "report"}), log_text(), now)
            last_settle = now
        time.sleep(0.05)

    end_figures = process_figures(run.proc.pid) if run.proc.poll() is None else None
    final = control({"cmd": "report"})
    trickle.settle(final, log_text(), (time.monotonic() - start) * SCALE)
    run.stop()
    judge = Judge(trickle, final, log_text())
    judge.print(trickle, faults_done, run.starts - 1, first_figures, end_figures, time.monotonic() - start)
    return 1 if judge.bad() else 0


if __name__ == "__main__":
    sys.exit(main())
