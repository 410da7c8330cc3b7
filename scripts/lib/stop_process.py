"""Ending a child program the way the Python scripts do (the soak's driver, the cycle
benchmark): asked first, killed when it does not end in time."""
import subprocess


def stop_process(proc, seconds=20):
    """Terminates `proc` (a subprocess.Popen) if it still runs, kills it after `seconds`,
    and waits for its end."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
