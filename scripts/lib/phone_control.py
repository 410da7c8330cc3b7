"""The client of the simulated phone's control channel for the Python scripts (the soak's
driver, the cycle benchmark): one JSON request a line, one answer a line."""
import json
import socket
import time

CONTROL_PORT = 7556


def control(request, port=CONTROL_PORT, seconds=5.0):
    """Sends one request and gives its answer. Retries for `seconds` while nothing answers
    (the phone still starting); raises RuntimeError when the phone answers ok: false, or
    gives no answer in that time."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                s.sendall((json.dumps(request, ensure_ascii=False) + "\n").encode())
                data = b""
                while not data.endswith(b"\n"):
                    chunk = s.recv(1 << 20)
                    if not chunk:
                        break
                    data += chunk
            answer = json.loads(data)
        except (OSError, ValueError):
            if time.monotonic() >= deadline:
                raise RuntimeError("phone: no answer to %s" % request) from None
            time.sleep(0.05)
            continue
        if not answer.get("ok"):
            raise RuntimeError("phone: %s: %s" % (request, answer.get("error")))
        return answer
