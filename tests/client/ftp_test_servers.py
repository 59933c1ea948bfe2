#!/usr/bin/python3
"""FTP servers on 127.0.0.1 for the client's tests: pyftpdlib (user "quorin",
password "secret"), a pyftpdlib whose PWD answers end in "/", and vsftpd
(anonymous, writable "pub"). Writes "<name> <port> <root>" lines to
<work>/ports.txt, then serves until <work>/stop exists or the time limit ends."""
import logging, os, shutil, signal, socket, subprocess, sys, time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
logging.getLogger("pyftpdlib").propagate = False
work = os.path.abspath(sys.argv[1])
limit = float(sys.argv[2]) if len(sys.argv) > 2 else 300
os.makedirs(work, exist_ok=True)
for f in ("ports.txt", "stop", "vsftpd.failed"):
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


def py_server(handler_base, root):
    auth = DummyAuthorizer()
    auth.add_user("quorin", "secret", root, perm="elradfmwMT")
    handler = type("H", (handler_base,), {})
    handler.authorizer = auth
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)
    return server, server.socket.getsockname()[1]


py_root = fresh(os.path.join(work, "py"))
slash_root = fresh(os.path.join(work, "slash"))
py, py_port = py_server(FTPHandler, py_root)
slash, slash_port = py_server(SlashPwdHandler, slash_root)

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
