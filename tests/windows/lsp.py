#!/usr/bin/env python3
"""The language server built for Windows, under Wine, over a workspace of the disk: it must
publish for an open source the errors the Linux kelm reports with -E, at the same lines and
columns, in the file each is in, and answer the protocol's ends.

  lsp.py --kelmls CMD --kelm KELM --examples DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading


def message(obj):
    body = json.dumps(obj).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def messages(data):
    out = []
    while data:
        head, _, rest = data.partition(b"\r\n\r\n")
        length = int(head.split(b":")[1])
        out.append(json.loads(rest[:length]))
        data = rest[length:]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kelmls", required=True)
    ap.add_argument("--kelm", required=True)
    ap.add_argument("--examples", required=True)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kelmls-wine-")
    try:
        shutil.copy(os.path.join(a.examples, "INTER.PRO"), work)
        src = "NOP\n LDI 2+\n DB Y\n END\n"
        with open(os.path.join(work, "PROG.ASM"), "w") as f:
            f.write(src)
        want = subprocess.run([a.kelm, "-E", "-Q", "prog"], cwd=work, capture_output=True,
                              text=True).stderr
        want = sorted((int(l.split(":")[1]), int(l.split(":")[2]), l.split(": ", 2)[2])
                      for l in want.splitlines() if ": error: " in l)
        for name in os.listdir(work):
            if name not in ("INTER.PRO", "PROG.ASM"):
                os.remove(os.path.join(work, name))
        # the folder as a Windows client names it: the drive in lower case, its colon escaped
        root = "file:///z%3A" + work
        uri = root + "/PROG.ASM"
        start = (message({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                          "params": {"processId": None, "rootUri": root, "capabilities": {}}}) +
                 message({"jsonrpc": "2.0", "method": "initialized", "params": {}}) +
                 message({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                          "params": {"textDocument": {"uri": uri, "languageId": "kelm",
                                                      "version": 1, "text": src}}}))
        end = (message({"jsonrpc": "2.0", "id": 2, "method": "shutdown"}) +
               message({"jsonrpc": "2.0", "method": "exit"}))
        p = subprocess.Popen([a.kelmls], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             cwd=work)
        p.stdin.write(start)
        p.stdin.flush()
        # the run waits for the pause after an edit: shutdown goes once its report is in
        got, data = [], b""
        timer = threading.Timer(120, p.kill)
        timer.start()
        while not any(m.get("method") == "textDocument/publishDiagnostics" and
                      m["params"]["uri"].lower() == uri.lower() for m in got):
            chunk = p.stdout.read1(65536)
            if not chunk:
                break
            data += chunk
            while b"\r\n\r\n" in data:
                head, _, rest = data.partition(b"\r\n\r\n")
                length = int(head.split(b":")[1])
                if len(rest) < length:
                    break
                got.append(json.loads(rest[:length]))
                data = rest[length:]
        try:
            p.stdin.write(end)
            p.stdin.close()
        except BrokenPipeError:
            pass
        got += messages(data + p.stdout.read())
        p.wait()
        timer.cancel()
        faults = []
        if p.returncode != 0:
            faults.append("status %d after shutdown and exit" % p.returncode)
        if not any(m.get("id") == 1 and "capabilities" in m.get("result", {}) for m in got):
            faults.append("no answer to initialize")
        if any(m.get("method") == "window/logMessage" and m["params"].get("type") == 1
               for m in got):
            faults.append("an error was logged: %s" % [m["params"]["message"] for m in got
                                                       if m.get("method") == "window/logMessage"])
        pubs = [m["params"] for m in got if m.get("method") == "textDocument/publishDiagnostics"]
        mine = [d for pb in pubs if pb["uri"].lower() == uri.lower() for d in pb["diagnostics"]]
        seen = sorted((d["range"]["start"]["line"] + 1, d["range"]["start"]["character"] + 1,
                       d["message"]) for d in mine)
        if not want:
            faults.append("the Linux kelm reported no errors: the fixture is wrong")
        if seen != want:
            faults.append("diagnostics %s, kelm -E says %s" % (seen, want))
        left = sorted(set(os.listdir(work)) - {"INTER.PRO", "PROG.ASM"})
        if left:
            faults.append("files written beside the sources: %s" % left)
        for f in faults:
            print("kelmls under Wine: " + f, file=sys.stderr)
        if not faults:
            print("kelmls under Wine: %d diagnostics as kelm -E reports them" % len(seen))
        return 1 if faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
