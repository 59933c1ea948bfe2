#!/usr/bin/python3
"""FTP servers on 127.0.0.1 for the client's tests: pyftpdlib (user "quorin",
password "secret"), a pyftpdlib whose PWD answers end in "/", vsftpd
(anonymous, writable "pub"), a pyftpdlib that sends at most 256 KB a second
("slow", both ways), a pyftpdlib whose disk is full (a small tmpfs, mounted as root;
"full", port 0 and the reason in full.failed when it cannot be mounted), and
a server whose one file never ends ("endless"), a server whose files each
misbehave in a set way ("scripted"), and a 1 MB tmpfs for a client's folder
("localfull"). pyftpdlib's root holds
"hostile", a folder of names that a Unix server can hold and Windows cannot.
Writes "<name> <port> <root>" lines to <work>/ports.txt, then serves until
<work>/stop exists or the time limit ends."""
import logging, os, shutil, signal, socket, subprocess, sys, threading, time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
logging.getLogger("pyftpdlib").propagate = False
work = os.path.abspath(sys.argv[1])
limit = float(sys.argv[2]) if len(sys.argv) > 2 else 300
os.makedirs(work, exist_ok=True)
for f in ("ports.txt", "stop", "vsftpd.failed", "full.failed"):
    try:
        os.remove(os.path.join(work, f))
    except FileNotFoundError:
        pass


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class SlashPwdHandler(FTPHandler):
    def ftp_PWD(self, line):
        cwd = self.fs.cwd
        self.respond('257 "%s" is the current directory.' % (cwd if cwd == "/" else cwd + "/"))


def py_server(handler_base, root, dtp=None):
    auth = DummyAuthorizer()
    auth.add_user("quorin", "secret", root, perm="elradfmwMT")
    handler = type("H", (handler_base,), {})
    handler.authorizer = auth
    handler.permit_foreign_addresses = False
    if dtp:
        handler.dtp_handler = dtp
        handler.use_sendfile = False  # sendfile would bypass the throttle
    server = FTPServer(("127.0.0.1", 0), handler)
    return server, server.socket.getsockname()[1]


py_root = fresh(os.path.join(work, "py"))
slash_root = fresh(os.path.join(work, "slash"))
py, py_port = py_server(FTPHandler, py_root)
slash, slash_port = py_server(SlashPwdHandler, slash_root)

# Names a listing can carry that must never become local paths as they stand.
hostile = fresh(os.path.join(py_root, "hostile"))
for name, data in (("..\\escaped.txt", b"escaped"), ("NUL.txt", b"device"), ("what?.txt", b"wild"),
                   ("good.txt", b"good data\n")):
    with open(os.path.join(hostile, name), "wb") as f:
        f.write(data)

slow_root = fresh(os.path.join(work, "slow"))
slow_dtp = type("SlowDTP", (ThrottledDTPHandler,), {"write_limit": 256 * 1024, "read_limit": 256 * 1024})
slow, slow_port = py_server(FTPHandler, slow_root, slow_dtp)

# A disk that is full: a 256 KB tmpfs with nothing left on it.
full_root = os.path.join(work, "full")
full_failed = None
full_mounted = False
if os.path.ismount(full_root):
    subprocess.call(["umount", full_root])
shutil.rmtree(full_root, ignore_errors=True)
os.makedirs(full_root)
try:
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", full_root], capture_output=True, text=True)
    if r.returncode != 0:
        full_failed = "cannot mount a tmpfs at %s: %s" % (full_root, (r.stderr or r.stdout).strip())
    else:
        full_mounted = True
        try:
            with open(os.path.join(full_root, "filler"), "wb") as f:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
        except OSError:
            pass
except OSError as e:
    full_failed = "cannot run mount: %s" % e
if full_failed:
    if os.geteuid() != 0:
        full_failed += " (not running as root)"
    with open(os.path.join(work, "full.failed"), "w") as f:
        f.write(full_failed + "\n")
    full, full_port = None, 0
else:
    full, full_port = py_server(FTPHandler, full_root)


# A small disk for the client's own folder, that a download fills: 1 MB of tmpfs
# (mounted as root; "localfull 0" when it cannot be mounted).
localfull_root = os.path.join(work, "localfull")
if os.path.ismount(localfull_root):
    subprocess.call(["umount", localfull_root])
shutil.rmtree(localfull_root, ignore_errors=True)
os.makedirs(localfull_root)
localfull_mounted = subprocess.call(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", localfull_root],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0


class ScriptedServer(threading.Thread):
    """A server of our own whose files each misbehave in a set way. files maps a
    name to (listed size, data, how); how is one of
      "whole"   the data, then 226;
      "endless" data without end (100 MB at most), then 226;
      "drop"    half the data, then 426;
      "deny"    RETR refused with 550, no data connection;
      "held"    the first 256 KB, then 1 KB every 20 ms until <work>/<name>.release
                exists (60 s at most), then the rest and 226;
      "stall"   1000 bytes, then nothing for 120 s, then the rest and 226;
      "nodata"  RETR answered 150, and no data connection for 120 s, then 425.
    STOR is refused with 553, except "stall.up": its data connection is opened
    and then not read for 120 s. CWD to anything but "/" with 550. While
    <work>/<server>.hangup exists, every control connection is closed.
    listing, when given, is what LIST sends instead of the files: "endless"
    sends entries for 120 s and never ends on its own. welcome is the
    greeting's number of continuation lines (of 100 bytes each). mute names
    the commands the server never answers."""

    LIMIT = 100 * 1024 * 1024

    def __init__(self, name, files, listing=None, welcome=0, mute=()):
        super().__init__(daemon=True)
        self.name = name
        self.files = files
        self.listing = listing
        self.welcome = welcome
        self.mute = mute
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.sent = 0

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.session, args=(conn,), daemon=True).start()

    def send_file(self, reply, open_data, name):
        listed, data, how = self.files[name]
        if how == "nodata":
            time.sleep(120)
            reply("425 No data connection after all.")
            return
        try:
            d = open_data()
        except OSError:
            reply("425 Can't open data connection.")
            return
        sent = 0
        try:
            if how == "endless":
                block = b"\xA5" * 65536
                while sent < self.LIMIT:
                    d.sendall(block)
                    sent += len(block)
            elif how == "drop":
                d.sendall(data[:len(data) // 2])
                sent = len(data) // 2
                self.sent = sent
                d.close()
                reply("426 Connection closed; transfer aborted.")
                return
            elif how == "stall":
                d.sendall(data[:1000])
                time.sleep(120)
                d.sendall(data[1000:])
                sent = len(data)
            elif how == "held":
                release = os.path.join(work, name + ".release")
                first = min(len(data), 256 * 1024)
                d.sendall(data[:first])
                sent = first
                end = time.time() + 60
                while sent < len(data) and not os.path.exists(release) and time.time() < end:
                    d.sendall(data[sent:sent + 1024])
                    sent = min(len(data), sent + 1024)
                    time.sleep(0.02)
                d.sendall(data[sent:])
                sent = len(data)
            else:
                d.sendall(data)
                sent = len(data)
            self.sent = sent
            d.close()
            reply("226 Transfer complete.")
        except OSError:
            self.sent = sent
            d.close()
            reply("426 Connection closed; transfer aborted.")

    @staticmethod
    def take_nothing(reply, open_data):
        # The data connection is taken and then not read for 120 s.
        try:
            d = open_data()
            time.sleep(120)
            d.close()
        except OSError:
            pass
        reply("426 Connection closed; transfer aborted.")

    @staticmethod
    def entry(name, size):
        return ("-rw-r--r--   1 owner    group %11d Jan 01 12:00 %s\r\n" % (size, name)).encode("latin-1")

    def send_listing(self, d):
        if self.listing == "endless":
            end = time.time() + 120
            n = 0
            while time.time() < end:
                d.sendall(b"".join(self.entry("entry%09d.txt" % (n + i), n + i) for i in range(100)))
                n += 100
                time.sleep(0.01)
        else:
            d.sendall(b"".join(self.entry(name, listed) for name, (listed, _, _) in self.files.items()))

    def session(self, conn):
        lock = threading.Lock()

        def reply(text):
            with lock:
                try:
                    conn.sendall((text + "\r\n").encode("latin-1"))
                except OSError:
                    pass

        data_addr = [None]
        passive = [None]

        def open_data():
            if passive[0]:
                s, _ = passive[0].accept()
                passive[0].close()
                passive[0] = None
                return s
            return socket.create_connection(data_addr[0], 10)

        hangup = os.path.join(work, self.name + ".hangup")
        if self.welcome:
            line = "220-" + "w" * 94
            reply("\r\n".join([line] * self.welcome))
        reply("220 Scripted test server.")
        conn.settimeout(0.2)
        pending = b""
        cwd = "/"
        while True:
            if os.path.exists(hangup):
                break
            try:
                got = conn.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                break
            if not got:
                break
            pending += got
            if b"\n" not in pending:
                continue
            raw, _, pending = pending.partition(b"\n")
            line = raw.decode("latin-1").rstrip("\r")
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            if cmd in self.mute:
                continue
            if cmd == "USER":
                reply("331 Password required.")
            elif cmd == "PASS":
                reply("230 Logged in.")
            elif cmd == "PWD":
                reply('257 "%s" is the current directory.' % cwd)
            elif cmd == "CWD" and arg != "/":
                reply("550 %s: No such directory." % arg)
            elif cmd in ("CWD", "CDUP"):
                cwd = "/"
                reply("250 Okay.")
            elif cmd in ("TYPE", "MODE", "STRU", "NOOP"):
                reply("200 Okay.")
            elif cmd == "SYST":
                reply("215 UNIX Type: L8")
            elif cmd == "PORT":
                p = [int(x) for x in arg.split(",")]
                data_addr[0] = (".".join(map(str, p[:4])), p[4] * 256 + p[5])
                reply("200 PORT command successful.")
            elif cmd == "PASV":
                ps = socket.socket()
                ps.bind(("127.0.0.1", 0))
                ps.listen(1)
                passive[0] = ps
                port = ps.getsockname()[1]
                reply("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))
            elif cmd in ("LIST", "NLST"):
                reply("150 Here comes the listing.")
                try:
                    d = open_data()
                    self.send_listing(d)
                    d.close()
                    reply("226 Listing done.")
                except OSError:
                    reply("425 Can't open data connection.")
            elif cmd == "SIZE":
                reply("213 %d" % self.files[arg][0] if arg in self.files else "550 No such file.")
            elif cmd == "RETR" and self.files.get(arg, (0, b"", "deny"))[2] == "deny":
                reply("550 %s: Permission denied." % arg)
            elif cmd == "RETR":
                reply("150 Opening BINARY mode data connection for %s." % arg)
                threading.Thread(target=self.send_file, args=(reply, open_data, arg), daemon=True).start()
            elif cmd == "STOR" and arg == "stall.up":
                reply("150 Ok to send data.")
                threading.Thread(target=self.take_nothing, args=(reply, open_data), daemon=True).start()
            elif cmd == "STOR":
                reply("553 %s: Could not create file." % arg)
            elif cmd == "ABOR":
                reply("226 Abort successful.")
            elif cmd == "QUIT":
                reply("221 Goodbye.")
                break
            else:
                reply("502 Command not implemented.")
        conn.close()


endless = ScriptedServer("endless", {"endless.bin": (1000000, b"", "endless")})
endless.start()


def pattern(n, seed):
    return bytes((i * 7 + seed + i // 251) % 256 for i in range(n))


# The misbehaving server: its files' data is known to the tests (see the client's
# tests for the same pattern).
scripted = ScriptedServer("scripted", {
    "report.doc": (400000, pattern(400000, 1), "drop"),
    "notes.txt": (20000, b"line of text\r\n" * 1428 + b"abcdefgh", "drop"),
    "held.bin": (3000000, pattern(3000000, 2), "held"),
    "secret.txt": (100, b"", "deny"),
    "zero.bin": (0, pattern(600000, 4), "held"),
    "grows.bin": (1000, pattern(600000, 5), "held"),
    "whole.bin": (200000, pattern(200000, 6), "whole"),
    "stall.bin": (100000, pattern(100000, 12), "stall"),
    "nodata.bin": (1000, b"", "nodata"),
    "big.txt": (3000000, b"0123456789abcdefghijklmnopqrstuvwxyz\r\n" * 78947 + b"01234567890123", "whole"),
})
scripted.start()
# One receive of these: a refused name, one too long for a local file, two that
# Windows takes as one, and an ordinary file.
names = ScriptedServer("names", {
    "secret.txt": (100, b"", "deny"),
    "L" * 270 + ".bin": (10, pattern(10, 9), "whole"),
    "README": (3000, pattern(3000, 7), "whole"),
    "readme": (4000, pattern(4000, 8), "whole"),
    "whole.bin": (200000, pattern(200000, 6), "whole"),
})
names.start()
# Two files held back alike: a receive of both is cancelled in the first.
held2 = ScriptedServer("held2", {"first.bin": (3000000, pattern(3000000, 10), "held"),
                                 "second.bin": (3000000, pattern(3000000, 11), "held")})
held2.start()
# A listing that never ends; a greeting of 1 MB; a
# server that takes the login and then answers nothing.
endlesslist = ScriptedServer("endlesslist", {}, listing="endless")
endlesslist.start()
bigwelcome = ScriptedServer("bigwelcome", {}, welcome=10000)
bigwelcome.start()
silent = ScriptedServer("silent", {}, mute=("USER",))
silent.start()
# One that never answers CWD or DELE.
mutecmd = ScriptedServer("mutecmd", {"keep.txt": (10, b"0123456789", "whole")}, mute=("CWD", "DELE"))
mutecmd.start()

# vsftpd: anonymous, chrooted to a root it cannot write; "pub" is writable.
vs_root = fresh(os.path.join(work, "vs"))
os.chmod(vs_root, 0o755)
pub = os.path.join(vs_root, "pub")
os.makedirs(pub)
shutil.chown(pub, "ftp", "ftp")
s = socket.socket()
s.bind(("127.0.0.1", 0))
vs_port = s.getsockname()[1]
s.close()
conf = os.path.join(work, "vsftpd.conf")
with open(conf, "w") as f:
    f.write("\n".join([
        "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % vs_port,
        "background=NO", "anonymous_enable=YES", "local_enable=NO", "no_anon_password=YES",
        "anon_root=" + vs_root, "write_enable=YES", "anon_upload_enable=YES",
        "anon_mkdir_write_enable=YES", "anon_other_write_enable=YES", "anon_umask=022",
        "connect_from_port_20=NO", "pasv_enable=YES", "port_enable=YES", "seccomp_sandbox=NO",
        "xferlog_enable=NO", "dirmessage_enable=NO", "use_localtime=NO",
        "vsftpd_log_file=" + os.path.join(work, "vsftpd.log"), ""]))
# A vsftpd that does not come up is named with its reason in vsftpd.failed (port 0):
# the tests that need it fail with that text.
vs_out = os.path.join(work, "vsftpd.out")
vs_failed = None
try:
    with open(vs_out, "wb") as out:
        # vsftpd writes its start-up failure ("500 OOPS: ...") to descriptor 0.
        vs = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdin=out, stdout=out, stderr=subprocess.STDOUT)
except OSError as e:
    vs, vs_failed = None, "cannot run /usr/sbin/vsftpd: %s" % e
end = time.time() + 5
while vs and not vs_failed:
    try:
        socket.create_connection(("127.0.0.1", vs_port), 0.2).close()
        break
    except OSError:
        if vs.poll() is not None:
            vs_failed = "vsftpd exited with code %d" % vs.returncode
        elif time.time() > end:
            vs_failed = "vsftpd did not accept connections on port %d within 5 s" % vs_port
        else:
            time.sleep(0.05)
if vs_failed:
    with open(vs_out, "rb") as f:
        said = f.read().decode("latin-1").strip()
    if said:
        vs_failed += "; it said: " + said
    if os.geteuid() != 0:
        vs_failed += " (not running as root: its anonymous chroot needs root)"
    with open(os.path.join(work, "vsftpd.failed"), "w") as f:
        f.write(vs_failed + "\n")
    vs_port = 0

with open(os.path.join(work, "ports.tmp"), "w") as f:
    f.write("pyftpdlib %d %s\nslashpwd %d %s\nvsftpd %d %s\n" % (py_port, py_root, slash_port, slash_root, vs_port, vs_root))
    f.write("slow %d %s\nfull %d %s\nendless %d %s\n" % (slow_port, slow_root, full_port, full_root, endless.port, work))
    f.write("names %d %s\nheld2 %d %s\n" % (names.port, work, held2.port, work))
    for extra in (endlesslist, bigwelcome, silent, mutecmd):
        f.write("%s %d %s\n" % (extra.name, extra.port, work))
    f.write("scripted %d %s\nlocalfull %d %s\n" % (scripted.port, work, 1 if localfull_mounted else 0, localfull_root))
os.rename(os.path.join(work, "ports.tmp"), os.path.join(work, "ports.txt"))

signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
end = time.time() + limit
try:
    while time.time() < end and not os.path.exists(os.path.join(work, "stop")):
        py.serve_forever(timeout=0.2, blocking=False, handle_exit=False)
finally:
    if vs:
        vs.terminate()
        try:
            vs.wait(5)
        except subprocess.TimeoutExpired:
            vs.kill()
    py.close_all()
    if full_mounted:
        subprocess.call(["umount", "-l", full_root])
    if localfull_mounted:
        subprocess.call(["umount", "-l", localfull_root])
