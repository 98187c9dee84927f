#!/bin/sh
# sh starts this file again under Python, the system's own interpreter where
# there is one: a version manager's shim first on the PATH can take 0.4 s to
# start, and the controller starts two workers for every block.
"exec" "$(test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)" "$0" "$@"
"""A stand-in quorvex worker for quorvex-compare --run tests: speaks the
worker protocol over standard input and output for two tests, numeric-sort
(integer) and fourier (floating-point), with scores of 1000 and 1% noise
and no real measurement. Reads the real worker's test settings:
QUORVEX_TEST_WORKER_LOG, _HANG (VERB:N), _SCORE_SCALE, _IDENTITY and
_INVALID, and its own: FAKE_WORKER_DIE (VERB:N, exits 1 instead of
answering), FAKE_WORKER_SIZES (the sizes calibrate reports), FAKE_WORKER_COUNT (the
count calibrate finds) and
FAKE_WORKER_DISTURBED (a score is flagged disturbed with chance 1/N: the
controller starts fresh workers for every block, so a count per process
would never reach N) and
FAKE_WORKER_DELAY (seconds each score takes; KEY:SECONDS, only that
test's scores) and FAKE_WORKER_EXACT (a
score reply carries exact= the score times this; none without it, as from a
worker that does not time exactly) and FAKE_WORKER_ONCPU=SHARE (a score
reply carries cpu= and oncpu=: on-CPU seconds SHARE of the wall time, and
the on-CPU score, which FAKE_WORKER_WALL_NOISE leaves alone: that noise,
a standard deviation in the log, slows only the wall-time score and exact)
and FAKE_WORKER_STEAL (seconds of steal per score) and FAKE_WORKER_HELLO
(the hello reply's fields instead of the usual ones) and FAKE_WORKER_EXTRA
(VERB:N, a stale score line, seq of the request before, ahead of that
reply) and FAKE_WORKER_NO_SEQ (replies without seq=, as from a worker of
protocol 1) and FAKE_WORKER_TESTS (its test keys, comma separated) and
FAKE_WORKER_OFF (a key calibrate calls not enabled)."""
import hashlib
import os
import random
import sys
import time

TESTS = os.environ.get("FAKE_WORKER_TESTS", "numeric-sort,fourier").split(",")
env = os.environ.get
log_path = env("QUORVEX_TEST_WORKER_LOG")
scale = float(env("QUORVEX_TEST_WORKER_SCORE_SCALE", "1"))
disturbed_every = int(env("FAKE_WORKER_DISTURBED", "0"))
rng = random.Random(os.getpid())
seen = {}
scores = 0
lines_read = 0


def trigger(name, verb):
    setting = env(name, "")
    if ":" not in setting:
        return False
    want, n = setting.split(":", 1)
    return want == verb and seen[verb] == int(n)


def check(key):
    digest = hashlib.sha256(key.encode()).hexdigest()
    if env("QUORVEX_TEST_WORKER_IDENTITY") == key:
        digest = hashlib.sha256((key + "!").encode()).hexdigest()
    return digest


def reply(line):
    # The request's number after the status word, as protocol 2 frames it.
    status, _, rest = line.partition(" ")
    if not env("FAKE_WORKER_NO_SEQ"):
        line = "%s seq=%d%s" % (status, lines_read, " " + rest if rest else "")
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


for raw in sys.stdin:
    line = raw.rstrip("\n")
    lines_read += 1
    if log_path:
        with open(log_path, "a") as log:
            log.write("%d %s\n" % (os.getpid(), line))
    words = line.split(" ")
    verb = words[0]
    seen[verb] = seen.get(verb, 0) + 1
    if trigger("QUORVEX_TEST_WORKER_HANG", verb):
        time.sleep(3600)
    if trigger("FAKE_WORKER_DIE", verb):
        sys.exit(1)
    if trigger("FAKE_WORKER_EXTRA", verb):
        sys.stdout.write("ok seq=%d test=numeric-sort score=1000\n" % (lines_read - 1))
    if verb == "hello":
        reply("ok " + env("FAKE_WORKER_HELLO",
                          "protocol=2 program=quorvex version=9.9.9 revision=fake "
                          "compiler=Fake compiler_version=1 build_type=Release flags=-O2 "
                          "architecture=x86-64 features=sse2 assertions=0 sanitizers=0 "
                          "cpu_model=Fake%20CPU logical_cpus=2"))
    elif verb == "identity":
        checks = [check(key) for key in TESTS]
        work = hashlib.sha256("".join(checks).encode()).hexdigest()
        reply("ok work=" + work + "".join(
            " check.%s=%s" % (key, value) for key, value in zip(TESTS, checks)))
    elif verb == "validate":
        bad = env("QUORVEX_TEST_WORKER_INVALID")
        if bad in TESTS:
            reply("ok valid=no test=%s reason=expected%%201%%20got%%202" % bad)
        else:
            reply("ok valid=yes")
    elif verb == "calibrate" and words[1] == env("FAKE_WORKER_OFF"):
        reply("error test not enabled by the settings: " + words[1])
    elif verb == "calibrate":
        # The count is one of the sizes, as in a test whose count is a size.
        count = env("FAKE_WORKER_COUNT", "7")
        reply("ok test=%s count=%s sizes=%s" % (
            words[1], count, env("FAKE_WORKER_SIZES", "ARRAYSIZE=100,NUMARRAYS=" + count)))
    elif verb == "score":
        scores += 1
        delay = env("FAKE_WORKER_DELAY", "0")
        if ":" in delay:
            key, seconds = delay.split(":", 1)
            delay = seconds if key == words[1] else "0"
        time.sleep(float(delay))
        value = 1000.0 * scale * rng.lognormvariate(0.0, 0.01)
        flag = 1 if disturbed_every and rng.random() * disturbed_every < 1 else 0
        # Waiting for a CPU slows the wall-time figures only.
        wall_value = value * rng.lognormvariate(0.0, float(env("FAKE_WORKER_WALL_NOISE", "0")))
        exact = env("FAKE_WORKER_EXACT")
        exact_field = " exact=%.17g" % (wall_value * float(exact)) if exact else ""
        share = env("FAKE_WORKER_ONCPU")
        if share:
            exact_field += " cpu=%.17g oncpu=%.17g" % (0.5 * float(share), value)
        steal = env("FAKE_WORKER_STEAL", "-")
        wait = "%.17g" % (0.5 * (1 - float(share))) if share else "0"
        reply("ok test=%s score=%.17g%s ticks=50 wall=0.5 probe=1 disturbance=0 "
              "wait=%s steal=%s stopped=0 disturbed=%d" % (
                  words[1], wall_value, exact_field, wait, steal, flag))
    elif verb == "quit":
        reply("ok bye")
        break
    else:
        reply("error unknown verb: " + verb)
