"""Shared helpers of the end-to-end tests: the jox tool, the module under
Wine (one Xvfb display and one wineserver for the whole run), and tree
building and comparison."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
JOX = os.environ.get('JOX_BIN', os.path.join(ROOT, 'out', 'jox'))
MODULE64 = os.environ.get('JOX_MODULE64', os.path.join(ROOT, 'out', 'joxsfx64.exe'))
MODULE32 = os.environ.get('JOX_MODULE32', os.path.join(ROOT, 'out', 'joxsfx.exe'))
CORPUS = os.environ.get('JOX_CORPUS', os.path.join(ROOT, 'tests', 'corpus'))
WINE64 = '/usr/lib/wine/wine64'
WINE32 = '/usr/lib/wine/wine'


def run_jox(args, cwd=None, timeout=600, env=None):
    """Runs the tool; returns (exit code, stdout, stderr) as text."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    proc = subprocess.run([JOX] + list(args), cwd=cwd, capture_output=True, timeout=timeout,
                          env=full_env, stdin=subprocess.DEVNULL)
    return proc.returncode, proc.stdout.decode('utf-8', 'replace'), proc.stderr.decode('utf-8', 'replace')


def win_path(path):
    """A Linux path as Wine sees it through its Z: drive."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class Wine:
    """One Xvfb display and one persistent wineserver for every module run."""
    display = None
    xvfb = None
    prefix = None

    @classmethod
    def start(cls):
        if cls.display:
            return
        cls.prefix = os.environ.get('WINEPREFIX', os.path.join(ROOT, 'build', 'wineprefix'))
        os.makedirs(cls.prefix, exist_ok=True)
        for number in range(91, 140):
            if not os.path.exists('/tmp/.X%d-lock' % number):
                break
        cls.xvfb = subprocess.Popen(['Xvfb', ':%d' % number, '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.display = ':%d' % number
        time.sleep(0.5)
        subprocess.run(['wineserver', '-p'], env=cls.env(), check=False)
        # Create or update the prefix once, before any timed run.
        subprocess.run([WINE64, 'wineboot', '-i'], env=cls.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900, check=False)

    @classmethod
    def stop(cls):
        if cls.display:
            subprocess.run(['wineserver', '-k'], env=cls.env(), check=False)
            cls.xvfb.terminate()
            cls.xvfb.wait()
            cls.display = None

    @classmethod
    def env(cls, extra=None):
        env = dict(os.environ)
        env.update({'WINEPREFIX': cls.prefix, 'WINEDEBUG': '-all', 'LC_ALL': 'ru_RU.UTF-8',
                    'DISPLAY': cls.display or ':0', 'WINEDLLOVERRIDES': 'mscoree,mshtml='})
        if extra:
            env.update(extra)
        return env

    @classmethod
    def run(cls, exe, args, cwd=None, timeout=120, wine=WINE64, env=None):
        """Runs a Windows program; returns its exit code (None on timeout)."""
        cls.start()
        try:
            # No pipes: Wine's own background processes would inherit them and
            # keep them open long after the program has ended.
            proc = subprocess.run([wine, exe] + list(args), cwd=cwd or tempfile.gettempdir(),
                                  env=cls.env(env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            subprocess.run(['wineserver', '-k'], env=cls.env(), check=False)
            subprocess.run(['wineserver', '-p'], env=cls.env(), check=False)
            return None
        return proc.returncode


def qemu_i386_registered():
    return os.path.exists('/proc/sys/fs/binfmt_misc/qemu-i386')


def write_file(path, data, mtime_ns=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    if mtime_ns is not None:
        os.utime(path, ns=(mtime_ns, mtime_ns))


def tree_listing(root):
    """{relative path: (kind, bytes or None, mtime_ns, read-only)} of a tree."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            if os.path.isdir(full):
                result[rel] = ('dir', None, None, False)
            else:
                with open(full, 'rb') as f:
                    data = f.read()
                result[rel] = ('file', data, st.st_mtime_ns, not (st.st_mode & 0o200))
    return result


def tree_differences(expected_root, actual_root, check_times=True):
    """A list of human-readable differences between two trees (empty when equal)."""
    expected = tree_listing(expected_root)
    actual = tree_listing(actual_root)
    diffs = []
    for rel in sorted(set(expected) | set(actual)):
        if rel not in actual:
            diffs.append('missing: ' + rel)
            continue
        if rel not in expected:
            diffs.append('unexpected: ' + rel)
            continue
        e, a = expected[rel], actual[rel]
        if e[0] != a[0]:
            diffs.append('kind differs: ' + rel)
        elif e[0] == 'file':
            if e[1] != a[1]:
                diffs.append('content differs: %s (%d vs %d bytes)' % (rel, len(e[1]), len(a[1])))
            if check_times and e[2] != a[2]:
                diffs.append('time differs: %s (%d vs %d)' % (rel, e[2], a[2]))
            if e[3] != a[3]:
                diffs.append('read-only differs: ' + rel)
    return diffs


def fresh_dir(prefix='jox-e2e-'):
    return tempfile.mkdtemp(prefix=prefix)


def remove_tree(path):
    def make_writable(func, p, _):
        os.chmod(p, 0o700)
        func(p)
    shutil.rmtree(path, onerror=make_writable)


def build_sample_tree(root, big_size=10 * 1024 * 1024):
    """The round-trip tree: Cyrillic and other non-Latin names (also outside
    code page 1251), nested and empty folders, empty files, a big file and a
    read-only file, with modification times that have 100 ns fractions."""
    base_ns = 1700000000 * 10**9
    files = {
        'readme.txt': b'plain text\r\n' * 100,
        'Документы/отчёт.txt': 'Отчёт за год\r\n'.encode('cp1251') * 50,
        'Документы/вложенная/глубже/файл.bin': bytes(range(256)) * 40,
        '日本語/ファイル.txt': 'こんにちは'.encode('utf-8'),
        'Ελληνικά.txt': b'alpha beta gamma',
        'mixed Ё and ü/ßtraße.dat': b'\x00\x01\x02' * 1000,
        'empty.txt': b'',
        'folder/empty-too.dat': b'',
        'big/ten-megabytes.bin': bytes((i * 7919) & 0xFF for i in range(65536)) * (big_size // 65536),
        'readonly.txt': b'do not change me',
    }
    for i, (rel, data) in enumerate(sorted(files.items())):
        # 100 ns granularity: the archive keeps times to the 100 ns.
        write_file(os.path.join(root, rel), data, mtime_ns=base_ns + i * 1234567 * 100 + 1300)
    for rel in ['empty-folder', 'folder/nested-empty/deeper-empty']:
        os.makedirs(os.path.join(root, rel), exist_ok=True)
    os.chmod(os.path.join(root, 'readonly.txt'), 0o444)
    return root


def build_mixed_corpus(root, big_size=5 * 1024 * 1024):
    """Text, source code, an executable, already compressed and random data,
    empty files and a file larger than the 4 MiB window."""
    import random
    rng = random.Random(1234)
    def read_some(path, limit):
        try:
            with open(path, 'rb') as f:
                return f.read(limit)
        except OSError:
            return b''
    text = read_some('/usr/share/common-licenses/GPL-3', 40000) or b'license text\n' * 3000
    source = b''.join(read_some(p, 20000) for p in ['/usr/include/stdio.h', '/usr/include/stdlib.h',
                                                     '/usr/include/string.h'])
    binary = read_some('/usr/bin/ls', 150000) or bytes(rng.randrange(256) for _ in range(150000))
    noise = bytes(rng.randrange(256) for _ in range(120000))
    words = text.split()
    big = b' '.join(words[rng.randrange(len(words))] for _ in range(big_size // 6))[:big_size]
    files = {
        'text/license.txt': text,
        'src/headers.h': source,
        'bin/program.bin': binary,
        'random.dat': noise,
        'empty.txt': b'',
        'nested/empty/also-empty.txt': b'',
        'big/larger-than-window.txt': big,
        'repeat.bin': (b'abcabcabd' * 5000) + noise[:5000],
    }
    for i, (rel, data) in enumerate(sorted(files.items())):
        write_file(os.path.join(root, rel), data, mtime_ns=1690000000 * 10**9 + i * 10**7)
    return root
