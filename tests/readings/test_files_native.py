"""Two processes write one file through the files native 1,000 times each
while this reader reads it without pause: it always parses, with Python's
json, as one of their two texts (CR LF line ends), and no temporary file is
left behind."""
import json
import os
import sys

from support.readings_tool import ToolHome

failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def two_writers():
    home = ToolHome()
    try:
        texts = ['{\n  "writer": "a",\n  "pad": "' + "a" * 3000 + '"\n}', '{\n  "writer": "b",\n  "n": [1, 2, 3]\n}']
        args = []
        for k, t in enumerate(texts):
            path = os.path.join(home.home, f"arg{k}.json")
            json.dump({"action": "write", "folder": "requests", "file": "shared.json", "text": t}, open(path, "w"))
            args.append(path)
        procs = [home.spawn("files", a, "1000") for a in args]
        for p in procs:
            p.stdout.readline()
        target = os.path.join(home.product, "requests", "shared.json")
        wanted = {t.replace("\n", "\r\n").encode() for t in texts}
        reads = bad = 0
        while any(p.poll() is None for p in procs):
            try:
                raw = open(target, "rb").read()
            except FileNotFoundError:
                continue
            reads += 1
            if raw not in wanted:
                bad += 1
            json.loads(raw)
        for p in procs:
            out, err = p.communicate(timeout=60)
            check("writer reply", json.loads(out.splitlines()[-1]) == {"ok": True}, out + err)
        check("every read one whole text", bad == 0, f"{bad} of {reads}")
        check("read while writing", reads > 0)
        left = os.listdir(os.path.dirname(target))
        check("no temporary file", left == ["shared.json"], str(left))
    finally:
        home.close()


if __name__ == "__main__":
    two_writers()
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)
