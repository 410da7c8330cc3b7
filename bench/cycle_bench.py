#!/usr/bin/python3
"""The service cycle on a shop's account: tolvane-cli run against the simulated phone taking a
real device's time (--profile real), through Debian's real adb server. bench/cycle_bench.sh
starts it inside a network of its own, with the stand-in emulator folder made and a private
adb server running.

Four scenes, each on a fresh phone and a fresh run with all three services on:
  idle-5            5 read chats, no friend request, Moments caught up (its newest post liked)
  idle-500          the same with 500 read chats
  unread-40-of-500  500 chats, 40 of them unread and spread down the whole list
  friends-150       150 friend requests pending; a customer writes as the friend pass starts
Each leaves its run's lines (stamped in simulated seconds) in CYCLE_WORK/NAME.out and the
phone's log in NAME.phone.log.

Times are taken from the run's log lines as they reach this script, in simulated seconds
(wall seconds times the scene's time scale). Targets:
  - the idle cycle with 500 chats at most 1.1 x the one with 5;
  - the idle cycle at most the program's own pauses in it (IDLE_PAUSES below) + 5 s;
  - the 40 unread chats all answered in the run's first auto-reply pass;
  - the customer answered within one cycle: by the first auto-reply pass that starts after
    the message, while the friend requests are still pending.
Exit status 1 when a target is missed or a scene could not run.

Environment: CYCLE_IDLE_SCALE (default 2) is the time scale of the idle scenes, whose figures
are compared with a budget of a few seconds, so the processor time of both programs (which a
time scale multiplies) must stay small in them; CYCLE_BUSY_SCALE (default 8) that of the
other two, whose targets are counts.
"""
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
from phone_control import control  # noqa: E402
from stop_process import stop_process  # noqa: E402

BUILD = os.environ["CYCLE_BUILD"]
WORK = os.environ["CYCLE_WORK"]
EMULATOR = os.environ["CYCLE_EMULATOR"]
CLI = os.path.join(BUILD, "tools", "cli", "tolvane-cli")
IDLE_SCALE = float(os.environ.get("CYCLE_IDLE_SCALE", "2"))
BUSY_SCALE = float(os.environ.get("CYCLE_BUSY_SCALE", "8"))

# The pauses the program itself sleeps in an idle cycle with all three services on (nothing
# unread, no friend request, the newest Moments post liked), in seconds, by the code that
# sleeps them. Each scene checks from the log that its idle cycles took this path. The first
# field names the stretch of the cycle the pause falls in: from the step line "2" to "3"
# (friends), or from "3" to the next cycle's "1" (moments, with the pause between cycles).
IDLE_PAUSES = [
    # src/engine/auto_reply.cpp answer_unread_chats: the chats tab's total reads 0, no pause.
    ("friends", "friend pass: after the Contacts tab (friend_requests.cpp accept_friend_requests)", 1),
    ("friends", "friend pass: after the new-friends entry (friend_requests.cpp accept_all)", 1),
    # No drag: the list of requests fits the screen, which Android reports as not scrollable.
    ("moments", "Moments pass: after opening the feed (moments_likes.cpp like_moments)", 5),
    ("moments", "Moments pass: after the newest post's menu opens (moments_likes.cpp like_post)", 1),
    ("moments", "Moments pass: after that menu, showing 取消, closes (moments_likes.cpp close_menu)", 2),
    ("moments", "the pause between cycles (service_loop.cpp run_cycle)", 10),
]
DEVICE_BUDGET = 5.0
IDLE_RATIO = 1.1
CUSTOMER = "新客户"
CUSTOMER_TEXT = "价格"


class Phone:
    """The stand-in emulator's executable, started (it detaches) and ended by its pid."""

    def __init__(self, scale, log):
        env = dict(os.environ, TOLVANE_TIME_SCALE=repr(scale))
        subprocess.run([EMULATOR, "--empty", "--profile", "real", "--log", log], env=env, check=True)
        self.pid = control({"cmd": "ping"})["pid"]

    def stop(self):
        try:
            os.kill(self.pid, 15)
        except ProcessLookupError:
            return
        for _ in range(100):
            try:
                os.kill(self.pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def row_centre(chat):
    """Where a tap opens that chat's row on the chat list (its name, inside the row), once
    WeChat's start and the screen's animation are over. The row under the pinned chats,
    where the newest chat stands."""
    pattern = r'<node[^>]*text="%s"[^>]*bounds="\[(\d+),(\d+)\]\[(\d+),(\d+)\]"' % re.escape(chat)
    for _ in range(200):
        m = re.search(pattern, control({"cmd": "dump"})["xml"])
        if m:
            break
        time.sleep(0.05)
    else:
        raise RuntimeError("phone: no row of %s on the chat list" % chat)
    x1, y1, x2, y2 = (int(v) for v in m.groups())
    return (x1 + x2) // 2, (y1 + y2) // 2


def seed_chats(count, unread):
    """count chats, oldest first, each read as a customer's old chat is (opened on the phone
    by hand: a tap on its row, then Back), except those whose number is in unread, which keep
    their badge and ask for a price. Newer chats stand above older ones, so the unread ones
    end up spread over the whole list."""
    control({"cmd": "start", "package": "com.tencent.mm"})
    for _ in range(200):
        screen = control({"cmd": "screen"})["screen"]
        if screen.get("screen") == "home" and screen.get("tab") == "微信":
            break
        time.sleep(0.05)
    x = y = None
    for i in range(1, count + 1):
        chat = "客户%03d" % i
        control({"cmd": "message", "chat": chat, "text": CUSTOMER_TEXT if i in unread else "好的，谢谢"})
        if i in unread:
            continue
        if x is None:
            x, y = row_centre(chat)
        control({"cmd": "tap", "x": x, "y": y})
        control({"cmd": "key", "code": 4})
    report = control({"cmd": "report"})
    want = {"客户%03d" % i for i in unread}
    if set(report["unread"]) != want or report["screen"].get("screen") != "home":
        raise RuntimeError("phone: seeding left %s unread on %s" % (sorted(report["unread"]), report["screen"]))


def seed_moments():
    """A feed the like pass has caught up with: its newest posts liked."""
    for i in range(3, 0, -1):
        control({"cmd": "post", "author": "好友%d" % i, "text": "动态%d" % i, "liked": True})


class Run:
    """tolvane-cli run, its log lines stamped as they arrive, in simulated seconds."""

    def __init__(self, scale, name):
        self.scale = scale
        self.lines = []  # (simulated seconds since the start, message)
        self.lock = threading.Lock()
        self.out = open(os.path.join(WORK, name + ".out"), "w", encoding="utf-8")
        env = dict(os.environ, TOLVANE_TIME_SCALE=repr(scale))
        self.start = time.monotonic()
        self.proc = subprocess.Popen([CLI, "run", "--no-restart"], cwd=WORK, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def now(self):
        return (time.monotonic() - self.start) * self.scale

    def _read(self):
        for raw in self.proc.stdout:
            t = self.now()
            text = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.out.write("%9.2f  %s\n" % (t, text))
            self.out.flush()
            # "2026-12-18 07:00:00 [线程-123] message": the message part.
            message = re.sub(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[[^\]]*\] ", "", text)
            with self.lock:
                self.lines.append((t, message))

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def times_of(self, message):
        return [t for t, m in self.snapshot() if m == message]

    def wait_for(self, what, timeout):
        """Waits until what(lines) holds, for at most timeout simulated seconds; its value."""
        deadline = time.monotonic() + timeout / self.scale
        while time.monotonic() < deadline:
            value = what(self.snapshot())
            if value:
                return value
            if self.proc.poll() is not None:
                time.sleep(0.2)  # the last lines
                return what(self.snapshot())
            time.sleep(0.05)
        return what(self.snapshot())

    def stop(self):
        stop_process(self.proc)
        self.reader.join(5)
        self.out.close()


def cycle_starts(lines):
    """When each cycle's first pass began (its step line "1")."""
    return [t for t, m in lines if m == "1"]


class Scene:
    """A fresh phone and run; ended in any case."""

    def __init__(self, name, scale):
        self.name, self.scale = name, scale
        self.phone = self.run = None

    def __enter__(self):
        print("\n-- %s (time scale %g)" % (self.name, self.scale), flush=True)
        self.phone = Phone(self.scale, os.path.join(WORK, self.name + ".phone.log"))
        return self

    def start_run(self):
        self.run = Run(self.scale, self.name)

    def __exit__(self, *_):
        if self.run:
            self.run.stop()
        if self.phone:
            self.phone.stop()
        time.sleep(0.3)


def idle_scene(chats, measured=3):
    """The median of the measured idle cycles, and whether every one took the idle path;
    prints each cycle with its stretches."""
    with Scene("idle-%d" % chats, IDLE_SCALE) as scene:
        seed_chats(chats, set())
        seed_moments()
        scene.start_run()
        # The first cycle may still set things up; the next ones are measured.
        wanted = measured + 2
        lines = scene.run.wait_for(lambda ls: len(cycle_starts(ls)) >= wanted and ls, 600)
        report = control({"cmd": "report"})
    starts = cycle_starts(lines)
    if len(starts) < wanted:
        raise RuntimeError("%d chats: only %d cycles began (see %s.out)" % (chats, len(starts), scene.name))
    cycles, passes = [], []
    for a, b in zip(starts[1:], starts[2:wanted]):
        cycles.append(b - a)
        inside = [(t, m) for t, m in lines if a <= t < b]
        step = {m: t for t, m in inside if m in ("2", "3")}
        passes.append((step.get("2", b) - a, step.get("3", b) - step.get("2", a), b - step.get("3", a)))
    backend = next((b for _, m in lines for b in re.findall(r"'backend': '(\w+)'", m)), "unknown")
    print("device backend: %s; start-up to the first cycle %.1f s" % (backend, starts[0]), flush=True)
    messages = [m for t, m in lines if starts[1] <= t < starts[wanted - 1]]
    idle_path = (messages.count("已点过赞") == measured and not report["sent"] and not report["accepted"]
                 and not report["liked"] and not any(m.startswith("还有") for m in messages))
    paused = {part: sum(p for where, _, p in IDLE_PAUSES if where == part) for part in ("friends", "moments")}
    for i, (cycle, (reply, friends, rest)) in enumerate(zip(cycles, passes), 2):
        print("cycle %d: %.1f s = auto-reply %.1f + friend requests %.1f (%.1f beyond its pauses) + Moments and "
              "the pause %.1f (%.1f beyond its pauses)" % (i, cycle, reply, friends, friends - paused["friends"], rest,
                                                          rest - paused["moments"]), flush=True)
    return statistics.median(cycles), idle_path


def spread(count, among):
    """count chat numbers spread evenly over 1..among."""
    return {round((k + 0.5) * among / count) for k in range(count)}


def unread_scene():
    """Whether the run's first auto-reply pass answered the 40 unread chats, and only them."""
    unread = spread(40, 500)
    with Scene("unread-40-of-500", BUSY_SCALE) as scene:
        seed_chats(500, unread)
        seed_moments()
        scene.start_run()
        # The first auto-reply pass ends where the friend pass begins; 10 minutes bound it.
        lines = scene.run.wait_for(lambda ls: [t for t, m in ls if m == "2"] and ls, 900)
        report = control({"cmd": "report"})
    starts, ends = cycle_starts(lines), [t for t, m in lines if m == "2"]
    if not starts or not ends:
        raise RuntimeError("the first auto-reply pass did not end (see %s.out)" % scene.name)
    answered = {s["chat"] for s in report["sent"]}
    want = {"客户%03d" % i for i in unread}
    left = [m for t, m in lines if m.startswith("还有")]
    print("first pass: %.1f s; answered %d of %d unread chats, %d replies, %d chats left unread%s"
          % (ends[0] - starts[0], len(answered & want), len(want), len(report["sent"]), len(report["unread"]),
             ("; " + left[0]) if left else ""), flush=True)
    return answered == want and len(report["sent"]) == len(want) and not report["unread"]


def friends_scene():
    """Whether the customer who wrote as the friend pass started was answered by the next
    auto-reply pass, with requests still pending then."""
    with Scene("friends-150", BUSY_SCALE) as scene:
        seed_chats(5, set())
        seed_moments()
        for i in range(1, 151):
            control({"cmd": "friend_request", "name": "申请人%03d" % i})
        scene.start_run()
        # The customer writes as the first friend pass starts: the auto-reply pass has just
        # looked, so the answer comes from the next cycle's.
        run = scene.run
        if not run.wait_for(lambda ls: [t for t, m in ls if m == "2"], 600):
            raise RuntimeError("the friend pass did not start (see %s.out)" % scene.name)
        control({"cmd": "message", "chat": CUSTOMER, "text": CUSTOMER_TEXT})
        wrote = run.now()
        answered_at = None
        deadline = time.monotonic() + 900 / scene.scale
        while time.monotonic() < deadline and run.proc.poll() is None:
            if any(s["chat"] == CUSTOMER for s in control({"cmd": "sent"})["sent"]):
                answered_at = run.now()
                break
            time.sleep(0.1)
        lines = run.snapshot()
        report = control({"cmd": "report"})
    starts = [t for t in cycle_starts(lines) if t > wrote]
    if answered_at is None:
        print("customer: no answer within 900 s", flush=True)
        return False
    passes_before = [t for t in starts if t < answered_at]
    accepted = len(report["accepted"])
    left = [m for t, m in lines if m.startswith("还有") and "好友申请" in m]
    print("customer answered %.1f s after writing, by auto-reply pass %d after the message; "
          "%d requests accepted meanwhile, %d pending%s" % (answered_at - wrote, len(passes_before), accepted,
                                                       report["pending_requests"],
                                                       ("; " + left[0]) if left else ""), flush=True)
    friend_start = [t for t, m in lines if m == "2"][0]
    friend_end = [t for t, m in lines if m == "3" and t > friend_start]
    if friend_end:
        print("the friend pass the customer waited for: %.1f s" % (friend_end[0] - friend_start), flush=True)
    return len(passes_before) == 1 and report["pending_requests"] > 0


def target(what, met):
    print("target: %s -> %s" % (what, "met" if met else "NOT met"), flush=True)
    return met


def idle_targets(pauses):
    """The two targets of the idle cycle; False when one is missed or a scene failed."""
    try:
        small, small_path = idle_scene(5)
        large, large_path = idle_scene(500)
    except RuntimeError as failure:
        print("cycle: %s" % failure, flush=True)
        target("idle cycle with 500 chats at most %.1f x the one with 5" % IDLE_RATIO, False)
        target("idle cycle at most its pauses (%d s) + %.0f s of device time" % (pauses, DEVICE_BUDGET), False)
        return False
    print("\nidle cycle (median): %.1f s with 5 chats, %.1f s with 500: ratio %.2f; beyond the pauses %.1f s and "
          "%.1f s" % (small, large, large / small, small - pauses, large - pauses))
    ok = target("idle cycle with 500 chats at most %.1f x the one with 5 (%.2f x)" % (IDLE_RATIO, large / small),
                large <= IDLE_RATIO * small)
    worst = max(small, large)
    ok &= target("idle cycle at most its pauses (%d s) + %.0f s of device time (%.1f s)"
                 % (pauses, DEVICE_BUDGET, worst), worst <= pauses + DEVICE_BUDGET)
    if not (small_path and large_path):
        # Then the pauses above are not the ones the cycle slept.
        print("cycle: an idle cycle did not take the idle path (see the .out files in %s)" % WORK)
        ok = False
    return ok


def main():
    # Ended from outside: each scene still ends its run and its phone.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    pauses = sum(seconds for _, _, seconds in IDLE_PAUSES)
    print("cycle: the simulated phone with --profile real at SDK 23; every figure in simulated seconds")
    print("the program's own pauses in an idle cycle: %d s" % pauses)
    for _, what, seconds in IDLE_PAUSES:
        print("  %2d s  %s" % (seconds, what))
    ok = idle_targets(pauses)
    for scene, what in ((unread_scene, "40 unread chats among 500 all answered in one pass"),
                        (friends_scene, "a customer answered within one cycle while 150 friend requests are pending")):
        try:
            met = scene()
        except RuntimeError as failure:
            print("cycle: %s" % failure, flush=True)
            met = False
        ok &= target(what, met)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
