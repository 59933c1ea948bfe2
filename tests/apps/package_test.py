#!/usr/bin/env python3
"""The Windows package as a user gets it: unpacked with unzip into an empty folder
outside the build tree, its contents and the binaries' version resources and
manifests checked, then each program started from there under Wine (a missing
runtime library or file shows as a program that never puts up its window).

Runs in a network namespace of its own (the server listens on port 21) with a
Wine prefix of its own made inside it.
  package_test.py --zip ZIP --version X.Y.Z --host plugora_host.exe --wine-env tools/wine-env.sh
"""
import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

PROGRAMS = ["QuorinFtp.exe", "QuorinFtpSrv.exe", "Plugora.dll"]
RT_VERSION, RT_MANIFEST = 16, 24


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def resources(path):
    """{type id: [data bytes of each resource of that type]} from a PE file."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(path + " is not a PE file")
    nsec, = struct.unpack_from("<H", data, pe + 6)
    optsize, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    rva, size = struct.unpack_from("<II", data, opt + 96 + 2 * 8)  # resource directory
    if not rva:
        return {}
    sections = []
    for i in range(nsec):
        s = opt + optsize + 40 * i
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, s + 8)
        sections.append((vaddr, max(vsize, rawsize), rawptr))

    def off(r):
        for vaddr, vsize, rawptr in sections:
            if vaddr <= r < vaddr + vsize:
                return r - vaddr + rawptr
        fail("bad resource address in " + path)

    base = off(rva)

    def entries(d):
        named, ids = struct.unpack_from("<HH", data, base + d + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + d + 16 + 8 * i)
            yield name, target

    out = {}
    for tid, t in entries(0):
        if not t & 0x80000000:
            continue
        for _, n in entries(t & 0x7FFFFFFF):
            for _, l in entries(n & 0x7FFFFFFF):
                drva, dsize = struct.unpack_from("<II", data, base + l)
                out.setdefault(tid, []).append(data[off(drva):off(drva) + dsize])
    return out


def check_binary(path, version):
    res = resources(path)
    if RT_VERSION not in res:
        fail(os.path.basename(path) + " has no version resource")
    v = res[RT_VERSION][0]
    at = v.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        fail(os.path.basename(path) + ": no fixed version information")
    ms, ls = struct.unpack_from("<II", v, at + 8)
    got = "%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16)
    if got != version:
        fail("%s: file version %s, expected %s" % (os.path.basename(path), got, version))
    for text in ("FileVersion", "ProductName", "Quorin Pro", version + "\0"):
        if text.encode("utf-16-le") not in v:
            fail("%s: the version resource lacks %r" % (os.path.basename(path), text))
    if RT_MANIFEST not in res:
        fail(os.path.basename(path) + " has no manifest")
    m = res[RT_MANIFEST][0].decode("utf-8")
    for needed in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', "<supportedOS Id=", "<dpiAware"):
        if needed not in m:
            fail("%s: the manifest lacks %s" % (os.path.basename(path), needed))
    print("%s: version %s, manifest with common controls 6, supported systems, DPI awareness"
          % (os.path.basename(path), got))


def x_windows():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return out


def wait_for(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.5)
    return False


def banner():
    try:
        with socket.create_connection(("127.0.0.1", 21), timeout=3) as s:
            return s.recv(200).decode(errors="replace")
    except OSError:
        return ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--host", required=True)
    ap.add_argument("--wine-env", required=True)
    a = ap.parse_args()
    if not os.environ.get("QUORIN_NETNS"):
        env = dict(os.environ, QUORIN_NETNS="1")
        os.execvpe("unshare", ["unshare", "--net", sys.executable] + sys.argv, env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    name = "QuorinPro-%s-win32" % a.version
    if os.path.basename(a.zip) != name + ".zip":
        fail("package named " + os.path.basename(a.zip))
    top = tempfile.mkdtemp(prefix="quorin-package-")  # outside the build tree
    procs = []
    try:
        subprocess.run(["unzip", "-q", a.zip, "-d", top], check=True)
        folder = os.path.join(top, name)
        found = sorted(os.listdir(folder))
        expected = sorted(PROGRAMS + ["QuorinProFTP.INI", "README.txt", "DATA"])
        if found != expected:
            fail("package holds %s, expected %s" % (found, expected))
        if not os.path.isdir(os.path.join(folder, "DATA")) or os.listdir(os.path.join(folder, "DATA")):
            fail("DATA is not an empty folder")
        ini = open(os.path.join(folder, "QuorinProFTP.INI"), newline="").read()
        users = ini.split("[Users]", 1)[1] if "[Users]" in ini else ""
        if "\r\n" not in ini or "Port=21" not in ini or users.strip():
            fail("sample settings file: %r" % ini)
        readme = open(os.path.join(folder, "README.txt"), newline="").read()
        for word in PROGRAMS + ["\r\n", a.version, "do not do"]:
            if word not in readme:
                fail("README.txt does not mention %r" % word)
        # The client's host may name a port, as its connection window takes it.
        if "always connects to port 21" in readme or "[::1]:2121" not in readme:
            fail("README.txt does not tell how to give the client a port")
        for p in PROGRAMS:
            check_binary(os.path.join(folder, p), a.version)

        # Start each program from the unpacked folder, in a prefix of our own.
        # Wine's errors stay on: a missing library or an unusable display is named.
        shell = ". '%s'; quorin_prefix '%s' >/dev/null" % (a.wine_env, top)
        subprocess.run(["bash", "-c", shell], check=True)
        env = dict(os.environ, WINEPREFIX=os.path.join(top, "wineprefix"), WINEDEBUG="-all,err+all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        shutil.copy(a.host, folder)  # a terminal host sits beside the library
        starts = [
            ("QuorinFtpSrv.exe", "Quorin Pro FTP Server", lambda: banner().startswith("220 ")),
            ("QuorinFtp.exe", "Quorin Pro FTP Client Connection Information", None),
            (os.path.basename(a.host), "Quorin Pro Add-in Manager", None),
        ]
        for exe, title, ready in starts:
            log = open(os.path.join(os.getcwd(), exe + ".out"), "w")
            p = subprocess.Popen(["wine", exe], cwd=folder, env=env, stdout=log, stderr=subprocess.STDOUT)
            procs.append(p)
            shown = wait_for(lambda: p.poll() is not None or '"%s"' % title in x_windows(), 90)
            if p.poll() is not None or not shown:
                log.close()
                fail("%s from the package: no window \"%s\" (exit code %s)\n%s"
                     % (exe, title, p.poll(), open(log.name).read()))
            if ready and not wait_for(ready, 30):
                fail(exe + " from the package does not answer on port 21")
            shot = exe.replace(".exe", "") + "-from-package.png"
            subprocess.run(["import", "-window", "root", shot], capture_output=True)
            print("%s started from the unpacked package: window \"%s\" (screenshot %s)" % (exe, title, shot))
        print("PASS")
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(top, "wineprefix")),
                       capture_output=True)
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
