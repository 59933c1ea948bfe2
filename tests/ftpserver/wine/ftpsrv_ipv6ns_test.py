"""The IPv6 protections of the FTP server under Wine with a second IPv6 host: the test
runs in a network namespace of its own whose loopback also carries ::2, the "third
host". An EPSV port takes no connection from ::2, and EPRT never sends data there.
The namespace needs a Wine prefix of its own (the wineserver owns the sockets and
must start inside it)."""
import argparse
import os
import socket
import subprocess
import sys

if os.environ.get('QUORIN_NETNS') != '1':
    os.execvpe('unshare', ['unshare', '--net', sys.executable] + sys.argv, dict(os.environ, QUORIN_NETNS='1'))

from ftphost import (Host, Session, assert_never_connected, assert_stranger_turned_away, read_all, run,  # noqa: E402
                     winpath)

ap = argparse.ArgumentParser()
ap.add_argument('--host', required=True)
ap.add_argument('--wine-run', required=True)
args = ap.parse_args()

WORK = os.path.abspath('ipv6ns')
ROOT = os.path.join(WORK, 'root')


def setup():
    subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True)
    subprocess.run(['ip', '-6', 'addr', 'add', '::2/128', 'dev', 'lo', 'nodad'], check=True)
    os.makedirs(ROOT, exist_ok=True)
    with open(os.path.join(ROOT, 'a.txt'), 'wb') as f:
        f.write(b'hello\n')
    prefix = os.path.abspath('wineprefix')
    os.environ.update(QUORIN_WINEPREFIX=prefix, WINEPREFIX=prefix, WINEDEBUG='-all',
                      WINEDLLOVERRIDES='mscoree,mshtml=')
    if not os.path.exists(os.path.join(prefix, '.ready')):
        subprocess.run(['wineboot', '-i'], capture_output=True, timeout=300)
        subprocess.run(['wineserver', '-w'], timeout=300)
        open(os.path.join(prefix, '.ready'), 'w').close()


def make_host():
    return Host(args.host, args.wine_run, WORK, ['bob,Secret,%s,1' % winpath(ROOT)])


def connect(host):
    s = Session(socket.create_connection(('::1', host.port), timeout=15))
    s.banner()
    assert s.login('bob', 'Secret').startswith('230')
    return s


def test_epsv_port_only_for_the_client(host):
    s = connect(host)
    r = s.cmd('EPSV')
    assert r.startswith('229 '), r
    port = int(r.split('|')[3])
    assert_stranger_turned_away(socket.AF_INET6, '::2', '::1', port)
    assert s.cmd('RETR a.txt').startswith('150')
    d = socket.create_connection(('::1', port), timeout=10)
    data = read_all(d)
    d.close()
    assert data == b'hello\n' and s.reply() == '226 File sent ok'
    s.close()


def test_eprt_no_bounce_to_a_third_host(host):
    s = connect(host)
    third = socket.socket(socket.AF_INET6)
    third.bind(('::2', 0))
    third.listen(1)
    third.settimeout(2)
    tp = third.getsockname()[1]
    for arg in ('|2|::2|%d|' % tp, '|2|0:0:0:0:0:0:0:2|%d|' % tp, '|2|::ffff:127.0.0.1|%d|' % tp):
        assert s.cmd('EPRT ' + arg) == '501 Invalid EPRT command.', arg
    s.cmd('RETR a.txt')
    assert_never_connected(third)
    s.close()


setup()
try:
    status = run([test_epsv_port_only_for_the_client, test_eprt_no_bounce_to_a_third_host], make_host)
finally:
    subprocess.run(['wineserver', '-k'], capture_output=True)
raise SystemExit(status)
