"""Long calls let other Python threads run, and Ctrl-C ends them: each case runs in a Python of
its own, with a bound on its memory, so that a call that went on would fail rather than fill
the machine.

No clock decides anything. The main thread is made to keep the GIL between any two bytecodes
(a switch interval of 1000 s), so a helper thread that waits for the GIL can run only while a
call lets go of it. The helper then sends SIGINT: the call must end with KeyboardInterrupt, its
threads gone."""

import json
import subprocess
import sys

import pytest

CASE = r"""
import io, json, os, resource, signal, sys, threading, time

limit = 4 << 30
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import abelian

def tasks():
    return set(os.listdir("/proc/self/task"))

def threads_left(before, helper):
    # A joined thread may still be on its way out of the kernel for a moment.
    for _ in range(500):
        left = tasks() - before - {{str(helper)}}
        if not left:
            break
        time.sleep(0.01)
    return len(left)

def call():
    {call}

before = tasks()
sys.setswitchinterval(1000)
gate = threading.Lock()
gate.acquire()
ran = []

def interrupt():
    with gate:
        pass
    ran.append(True)
    signal.raise_signal(signal.SIGINT)

helper = threading.Thread(target=interrupt)
helper.start()
gate.release()
try:
    call()
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "interrupted"
ran_during_call = bool(ran)
try:
    helper.join()
except KeyboardInterrupt:
    pass
print(json.dumps({{"outcome": outcome, "ran during the call": ran_during_call,
                  "threads left": threads_left(before, helper.native_id)}}))
"""

CALLS = {
    "types of 2^26 with sets": "abelian.types(2**26)",
    "types of 2^26 on one thread": "abelian.types(2**26, threads=1)",
    "iter_types up to 2^31 - 1": "for t in abelian.iter_types(2, 2**31 - 1): pass",
    "iter_types of 2^26 alone": "for t in abelian.iter_types(2**26, 2**26, all_types=True): t.sets",
    "report up to 2^31 - 1 to a path": "abelian.report(2, 2**31 - 1, os.devnull)",
    "report of 2^26 on one thread to a path": "abelian.report(2**26, 2**26, os.devnull, threads=1)",
    "report up to 2^31 - 1 through write()": "abelian.report(2, 2**31 - 1, io.BytesIO(), format='json')",
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_a_long_call_lets_other_threads_run_and_ends_at_ctrl_c(call):
    done = subprocess.run(
        [sys.executable, "-c", CASE.format(call=call)], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    assert result == {"outcome": "interrupted", "ran during the call": True, "threads left": 0}
