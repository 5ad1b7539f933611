"""The jox tool end to end: round trips through `jox a` and `jox x` of a tree
with non-Latin names, empty files and folders, a big and a read-only file;
encryption of data and headers; `jox t` and `jox l`; overwrite switches; the
self-extracting form; PPM blocks (forced, auto, off) and the standard filters
on files that suit them; and a table of damaged and hostile archives built
here, each with the exit code and message extraction must give."""
import math
import os
import random
import struct
import subprocess
import unittest
import zlib

from harness import build_sample_tree, fresh_dir, remove_tree, tree_differences, write_file

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
JOX = os.environ.get('JOX_BIN', os.path.join(ROOT, 'build', 'native', 'jox'))

MSG_CRC = 'Ошибка CRC в %s'
MSG_ENCRYPTED_CRC = 'Ошибка CRC в зашифрованном файле %s (неверный пароль?)'
MSG_HEADER_DAMAGED = 'Повреждён заголовок файла "%s"'
MSG_UNKNOWN_METHOD = 'Неизвестный метод в %s'
MSG_WRONG_PASSWORD = 'Неверный пароль для %s'
MSG_WRITE_ERROR = 'Ошибка записи файла %s. Возможно, нет места на диске.'
MSG_CANNOT_CREATE = 'Невозможно создать %s'
MSG_CANNOT_OPEN = 'Невозможно открыть %s'


def jox(args, cwd=None, timeout=600):
    """Runs the tool without a terminal; returns (exit code, stdout, stderr)."""
    proc = subprocess.run([JOX] + list(args), cwd=cwd, capture_output=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)
    return proc.returncode, proc.stdout.decode('utf-8', 'replace'), proc.stderr.decode('utf-8', 'replace')


# ---- archives built byte by byte, independent of the tool's writer ----------------

MARKER = b'Jox!\x1a\x07\x00'
DOS_TIME = (43 << 25) | (11 << 21) | (14 << 16) | (22 << 11) | (13 << 5) | 10  # 2023-11-14 22:13:20


def block(kind, flags, fields):
    body = struct.pack('<BHH', kind, flags, 7 + len(fields)) + fields
    return struct.pack('<H', zlib.crc32(body) & 0xFFFF) + body


def main_header(flags=0):
    return block(0x73, flags, b'\0' * 6)


def end_header():
    return block(0x7B, 0, b'')


def file_block(name, data, version=29, method=0x30, attributes=0x20, crc=None):
    """A stored file: its header (narrow name, no Unicode form) and its data."""
    name = name.encode('cp866') if isinstance(name, str) else name
    fields = struct.pack('<IIBIIBBHI', len(data), len(data), 2, zlib.crc32(data) if crc is None else crc, DOS_TIME,
                         version, method, len(name), attributes) + name
    return block(0x74, 0x8000, fields) + data


def archive(*blocks):
    return MARKER + main_header() + b''.join(blocks) + end_header()


def corrupt_header_checksum(data, name):
    """The archive with the stored checksum of the file header of `name` changed."""
    at = data.index(name.encode('cp866')) - 32
    assert data[at + 2] == 0x74
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


def flip_data_byte(data, payload):
    at = data.index(payload) + len(payload) // 2
    return data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]


PAYLOAD = bytes(range(256)) * 8


class RoundTrip(unittest.TestCase):
    """Every variant of `jox a` comes back byte for byte, with times to the 100 ns."""

    @classmethod
    def setUpClass(cls):
        cls.work = fresh_dir()
        cls.source = os.path.join(cls.work, 'source')
        os.makedirs(cls.source)
        build_sample_tree(cls.source)
        cls.top = sorted(os.listdir(cls.source))

    @classmethod
    def tearDownClass(cls):
        remove_tree(cls.work)

    def round_trip(self, create_switches, extract_switches, label):
        arc = os.path.join(self.work, label + '.jox')
        code, _, err = jox(['a'] + create_switches + [arc] + self.top, cwd=self.source)
        self.assertEqual(code, 0, err)
        dest = os.path.join(self.work, label + '-out')
        code, _, err = jox(['x'] + extract_switches + [arc, dest])
        self.assertEqual(code, 0, err)
        self.assertEqual(tree_differences(self.source, dest), [])
        code, _, err = jox(['t'] + extract_switches + [arc])
        self.assertEqual(code, 0, err)
        return arc

    def test_variants(self):
        variants = [
            ('stored', ['-m0'], []),
            ('default-method', [], []),
            ('solid', ['-m0', '-s'], []),
            ('utf8-names', ['-m0', '--utf8-names'], []),
            ('large-sizes', ['-m0', '--large-sizes'], []),
            ('encrypted', ['-m0', '-pсекрет'], ['-pсекрет']),
            ('encrypted-headers', ['-m0', '-hpсекрет'], ['-pсекрет']),
            ('solid-encrypted-headers', ['-m0', '-s', '-hppass word'], ['-hppass word']),
            ('fastest', ['-m1'], []),
            ('normal-solid', ['-m3', '-s'], []),
            ('best-encrypted-headers', ['-m5', '-hpсекрет'], ['-pсекрет']),
        ]
        for label, create, extract in variants:
            with self.subTest(variant=label):
                self.round_trip(create, extract, label)

    def test_empty_folders_come_back(self):
        arc = self.round_trip([], [], 'folders')
        dest = os.path.join(self.work, 'folders-out')
        self.assertTrue(os.path.isdir(os.path.join(dest, 'empty-folder')))
        self.assertTrue(os.path.isdir(os.path.join(dest, 'folder', 'nested-empty', 'deeper-empty')))
        self.assertTrue(os.path.exists(arc))

    def test_folder_given_by_path_keeps_its_relative_name(self):
        arc = os.path.join(self.work, 'by-path.jox')
        code, _, err = jox(['a', arc, 'source/Документы'], cwd=self.work)
        self.assertEqual(code, 0, err)
        dest = os.path.join(self.work, 'by-path-out')
        code, _, err = jox(['x', arc, dest])
        self.assertEqual(code, 0, err)
        self.assertEqual(tree_differences(os.path.join(self.source, 'Документы'),
                                          os.path.join(dest, 'source', 'Документы')), [])

    def test_list_shows_names_sizes_and_flags(self):
        arc = os.path.join(self.work, 'list.jox')
        code, _, err = jox(['a', '-s', arc] + self.top, cwd=self.source)
        self.assertEqual(code, 0, err)
        code, out, err = jox(['l', arc])
        self.assertEqual(code, 0, err)
        self.assertIn('solid', out)
        for name in ['Документы\\отчёт.txt', '日本語\\ファイル.txt', 'Ελληνικά.txt', 'big\\ten-megabytes.bin',
                     'empty-folder\\']:
            self.assertIn(name, out)
        self.assertIn(str(10 * 1024 * 1024), out)
        line = next(l for l in out.splitlines() if l.endswith('readonly.txt'))
        self.assertEqual(line[1], 'R', line)


class Encryption(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = fresh_dir()
        cls.source = os.path.join(cls.work, 'source')
        write_file(os.path.join(cls.source, 'secret.txt'), b'the secret text\n' * 100)
        cls.data_arc = os.path.join(cls.work, 'data.jox')
        cls.headers_arc = os.path.join(cls.work, 'headers.jox')
        for arc, switch in [(cls.data_arc, '-pверно'), (cls.headers_arc, '-hpверно')]:
            code, _, err = jox(['a', switch, arc, 'secret.txt'], cwd=cls.source)
            assert code == 0, err

    @classmethod
    def tearDownClass(cls):
        remove_tree(cls.work)

    def extract(self, arc, switches):
        dest = fresh_dir()
        try:
            code, _, err = jox(['x'] + switches + [arc, dest])
            return code, err, sorted(os.listdir(dest))
        finally:
            remove_tree(dest)

    def test_right_password(self):
        for arc in [self.data_arc, self.headers_arc]:
            with self.subTest(arc=os.path.basename(arc)):
                code, err, names = self.extract(arc, ['-pверно'])
                self.assertEqual((code, names), (0, ['secret.txt']), err)

    def test_wrong_password_of_data(self):
        code, err, names = self.extract(self.data_arc, ['-pневерно'])
        self.assertEqual(code, 3, err)
        self.assertIn(MSG_ENCRYPTED_CRC % 'secret.txt', err)
        self.assertEqual(names, [])

    def test_wrong_password_of_headers(self):
        code, err, names = self.extract(self.headers_arc, ['-pневерно'])
        self.assertEqual(code, 3, err)
        self.assertIn(MSG_ENCRYPTED_CRC % self.headers_arc, err)
        self.assertEqual(names, [])

    def test_no_password_and_no_terminal(self):
        code, err, names = self.extract(self.data_arc, [])
        self.assertEqual(code, 1, err)
        self.assertIn(MSG_WRONG_PASSWORD % 'secret.txt', err)
        self.assertEqual(names, [])

    def test_test_and_list_with_wrong_password(self):
        code, _, err = jox(['t', '-pневерно', self.data_arc])
        self.assertEqual(code, 3, err)
        code, out, err = jox(['l', '-pневерно', self.headers_arc])
        self.assertEqual(code, 3, err)
        self.assertNotIn('secret.txt', out)

    def test_headers_hide_the_names(self):
        with open(self.headers_arc, 'rb') as f:
            raw = f.read()
        self.assertNotIn(b'secret', raw)
        with open(self.data_arc, 'rb') as f:
            self.assertNotIn(b'the secret text', f.read())


class OverwriteSwitches(unittest.TestCase):
    def test_existing_file_is_skipped_or_replaced(self):
        work = fresh_dir()
        try:
            write_file(os.path.join(work, 'src', 'f.txt'), b'archived')
            arc = os.path.join(work, 'a.jox')
            self.assertEqual(jox(['a', arc, 'f.txt'], cwd=os.path.join(work, 'src'))[0], 0)
            dest = os.path.join(work, 'dest')
            target = os.path.join(dest, 'f.txt')
            # Without a terminal to ask, an existing file is kept; a run that
            # extracted nothing ends with exit code 1.
            for switches, expected, exit_code in [([], b'changed', 1), (['-o-'], b'changed', 1),
                                                  (['-o+'], b'archived', 0), (['-y'], b'archived', 0)]:
                with self.subTest(switches=switches):
                    write_file(target, b'changed')
                    code, _, err = jox(['x'] + switches + [arc, dest])
                    self.assertEqual(code, exit_code, err)
                    with open(target, 'rb') as f:
                        self.assertEqual(f.read(), expected)
        finally:
            remove_tree(work)


class SelfExtracting(unittest.TestCase):
    def test_module_in_front_and_module_with_marker(self):
        work = fresh_dir()
        try:
            write_file(os.path.join(work, 'src', 'f.txt'), b'inside the executable')
            module = os.path.join(work, 'module.exe')
            write_file(module, b'MZ' + bytes(range(256)) * 40)
            exe = os.path.join(work, 'setup.exe')
            code, _, err = jox(['a', '-sfx' + module, exe, 'f.txt'], cwd=os.path.join(work, 'src'))
            self.assertEqual(code, 0, err)
            code, out, err = jox(['l', exe])
            self.assertEqual(code, 0, err)
            self.assertIn('archive-at %d' % (2 + 256 * 40), out)
            self.assertEqual(jox(['t', exe])[0], 0)
            write_file(module, b'MZ' + MARKER + b'\0' * 100)
            code, _, err = jox(['a', '-sfx' + module, exe, 'f.txt'], cwd=os.path.join(work, 'src'))
            self.assertEqual(code, 2, err)
        finally:
            remove_tree(work)


class Volumes(unittest.TestCase):
    """Archives split with the test switch --volume-size, extracted through
    the core's volume switching (more than nine volumes: the number grows a digit)."""

    @classmethod
    def setUpClass(cls):
        cls.work = fresh_dir()
        cls.source = os.path.join(cls.work, 'source')
        mtime = 1600000000 * 10**9 + 1234500  # to the 100 ns the archive keeps
        # Incompressible, so that compressed data spans as many volumes as stored data.
        write_file(os.path.join(cls.source, 'big.bin'), random.Random(5).randbytes(300000), mtime)
        write_file(os.path.join(cls.source, 'Папка', 'small.txt'), b'small\r\n' * 10, mtime)

    @classmethod
    def tearDownClass(cls):
        remove_tree(cls.work)

    def split_and_extract(self, first_volume, switches):
        folder = os.path.join(self.work, 'vol-' + str(abs(hash(first_volume + ''.join(switches)))))
        os.makedirs(folder)
        arc = os.path.join(folder, first_volume)
        code, _, err = jox(['a', '--volume-size=20000'] + switches + [arc, 'big.bin', 'Папка'], cwd=self.source)
        self.assertEqual(code, 0, err)
        self.assertGreater(len(os.listdir(folder)), 10)
        for name in os.listdir(folder):
            self.assertLessEqual(os.path.getsize(os.path.join(folder, name)), 20000)
        code, out, err = jox(['l', '-pпароль', arc])
        self.assertEqual(code, 0, err)
        self.assertIn('Папка\\small.txt', out)  # the listing follows the volumes
        self.assertIn('2 files, 1 folders, 300070 bytes', out)
        dest = os.path.join(folder, 'out')
        code, _, err = jox(['x', '-pпароль', arc, dest])
        self.assertEqual(code, 0, err)
        self.assertEqual(tree_differences(self.source, dest), [])

    def test_stored_compressed_and_encrypted_volumes(self):
        for switches in [['-m0'], ['-m1', '-s'], ['-m0', '-hpпароль']]:
            with self.subTest(switches=switches):
                self.split_and_extract('split.part1.jox', switches)

    def test_name_without_number_is_refused(self):
        code, _, err = jox(['a', '--volume-size=20000', os.path.join(self.work, 'plain.jox'), 'big.bin'],
                           cwd=self.source)
        self.assertEqual(code, 2, err)

    # A name outside code page 1251 is passed on as a wide name; the reader
    # derives the next wide volume name by replacing a tail of the same
    # length, which goes wrong when the number grows a digit (part9 to
    # part10), and it never tries the narrow new-numbering name then.
    def test_volumes_with_a_name_outside_1251(self):
        self.split_and_extract('日本.part1.jox', ['-m0'])


class Comments(unittest.TestCase):
    def test_comment_in_either_encoding_lists_the_same(self):
        work = fresh_dir()
        try:
            write_file(os.path.join(work, 'f.txt'), b'x')
            text = 'Title=Установка\r\nPath=Demo'
            for label, data in [('cp1251', text.encode('cp1251')), ('utf8', text.encode('utf-8'))]:
                with self.subTest(encoding=label):
                    comment = os.path.join(work, label + '.txt')
                    write_file(comment, data)
                    arc = os.path.join(work, label + '.jox')
                    self.assertEqual(jox(['a', '-z' + comment, arc, 'f.txt'], cwd=work)[0], 0)
                    code, out, err = jox(['l', arc])
                    self.assertEqual(code, 0, err)
                    self.assertIn('Title=Установка', out)
                    self.assertEqual(jox(['t', arc])[0], 0)
        finally:
            remove_tree(work)


class CommandLine(unittest.TestCase):
    def test_usage_errors(self):
        for args in [[], ['q', 'a.jox'], ['a', 'a.jox'], ['x'], ['a', '-m9', 'a.jox', 'f']]:
            with self.subTest(args=args):
                self.assertEqual(jox(args)[0], 2)

    def test_missing_input_and_missing_archive(self):
        work = fresh_dir()
        try:
            write_file(os.path.join(work, 'here.txt'), b'x')
            code, _, err = jox(['a', 'a.jox', 'here.txt', 'missing.txt'], cwd=work)
            self.assertEqual(code, 1, err)
            self.assertIn(MSG_CANNOT_OPEN % 'missing.txt', err)
            code, _, err = jox(['x', os.path.join(work, 'nothing.jox'), os.path.join(work, 'd')])
            self.assertEqual(code, 6, err)
        finally:
            remove_tree(work)


# ---- PPM blocks and standard filters ----------------------------------------------------

def word_text(size, seed):
    words = ('the archive module extracts every file into a folder of your choice and runs the setup '
             'program when asked license terms apply to this software without warranty').split()
    rng = random.Random(seed)
    out = []
    length = 0
    while length < size:
        w = rng.choice(words) + ('.\r\n' if rng.randrange(11) == 0 else ' ')
        out.append(w)
        length += len(w)
    return ''.join(out).encode('ascii')[:size]


def x86_code(size, seed):
    """Machine code: common instruction bytes between calls and jumps to a few hundred targets."""
    rng = random.Random(seed)
    filler = [b'\x48\x89\xc7', b'\x8b\x45\xf8', b'\x55', b'\x5d\xc3', b'\x48\x83\xec\x20', b'\x31\xc0',
              b'\x0f\x1f\x00', b'\x89\x44\x24\x08']
    targets = [rng.randrange(size) for _ in range(300)]
    out = bytearray()
    while len(out) + 8 < size:
        r = rng.randrange(10)
        if r < 5:
            out.append(0xE8 if r < 3 else 0xE9)
            out += struct.pack('<I', (rng.choice(targets) - (len(out) + 4)) & 0xFFFFFFFF)
        else:
            out += rng.choice(filler)
    return bytes(out) + b'\x90' * (size - len(out))


def elf_executable(code):
    """An ELF64 file for x86-64 whose code sits in an executable segment at 0x1000."""
    head = bytearray(0x1000)
    head[0:7] = b'\x7fELF\x02\x01\x01'
    struct.pack_into('<HHQHH', head, 16, 2, 62, 0, 0, 0)
    struct.pack_into('<Q', head, 32, 64)
    struct.pack_into('<HH', head, 54, 56, 2)
    for i, (flags, offset, size) in enumerate([(4, 0, 0x1000), (5, 0x1000, len(code))]):
        struct.pack_into('<IIQ', head, 64 + 56 * i, 1, flags, offset)
        struct.pack_into('<Q', head, 64 + 56 * i + 32, size)
    return bytes(head) + code + word_text(20000, 1)


def bmp_image(width, height, seed):
    """A 24-bit BMP of colour gradients with a little noise."""
    rng = random.Random(seed)
    stride = (width * 3 + 3) & ~3
    pixels = bytearray(stride * height)
    for y in range(height):
        for x in range(width):
            n = rng.randrange(5) - 2
            p = stride * y + 3 * x
            pixels[p:p + 3] = bytes(((x + y // 2 + n) & 255, (2 * x - y + n) & 255, (x * y // 64 + n) & 255))
    return (b'BM' + struct.pack('<IIII', 54 + len(pixels), 0, 54, 40) +
            struct.pack('<iiHHIIiiII', width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + bytes(pixels))


def wav_audio(frames, seed):
    """16-bit stereo PCM of two slow tones."""
    rng = random.Random(seed)
    samples = bytearray()
    for i in range(frames):
        left = int(9000 * math.sin(i / 40) + 3000 * math.sin(i / 7.3)) + rng.randrange(9) - 4
        right = int(8000 * math.sin(i / 55 + 1)) + rng.randrange(9) - 4
        samples += struct.pack('<hh', left, right)
    fmt = struct.pack('<HHIIHH', 1, 2, 44100, 44100 * 4, 4, 16)
    return (b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVEfmt ' + struct.pack('<I', 16) + fmt +
            b'data' + struct.pack('<I', len(samples)) + bytes(samples))


def record_table(records, seed):
    """12-byte records: an ascending id, a timestamp, a slow measurement, flags."""
    rng = random.Random(seed)
    out = bytearray()
    time, value = 1700000000, 5000
    for i in range(records):
        time += 1 + rng.randrange(4)
        value += rng.randrange(7) - 3
        out += struct.pack('<IIHH', 1000 + i, time, value & 0xFFFF, 3 if rng.randrange(16) == 0 else 1)
    return bytes(out)


FILTER_SAMPLES = {
    'program.elf': lambda: elf_executable(x86_code(400000, 2)),
    'picture.bmp': lambda: bmp_image(256, 300, 3),
    'tone.wav': lambda: wav_audio(60000, 4),
    'table.dat': lambda: record_table(30000, 5),
}


def build_filter_tree(root):
    """One file for each standard filter, text for PPM, noise and an empty file."""
    files = {'filters/' + name: make() for name, make in FILTER_SAMPLES.items()}
    files.update({'text/words.txt': word_text(300000, 6), 'text/more.txt': word_text(50000, 7),
                  'noise.bin': random.Random(8).randbytes(200000), 'empty.txt': b''})
    for i, (rel, data) in enumerate(sorted(files.items())):
        write_file(os.path.join(root, rel), data, mtime_ns=1650000000 * 10**9 + i * 10**7)
    return root


def packed_entries(path):
    """{archived name: (method, packed bytes)} of an archive without module and encryption."""
    with open(path, 'rb') as f:
        data = f.read()
    pos = data.index(MARKER) + len(MARKER)
    entries = {}
    while pos + 7 <= len(data):
        kind, flags, size = struct.unpack_from('<BHH', data, pos + 2)
        extra = struct.unpack_from('<I', data, pos + 7)[0] if flags & 0x8000 else 0
        if kind == 0x74:
            method, name_size = struct.unpack_from('<BH', data, pos + 25)
            large = 8 if flags & 0x100 else 0
            if large:
                extra += struct.unpack_from('<I', data, pos + 32)[0] << 32
            name = data[pos + 32 + large:pos + 32 + large + name_size].split(b'\0')[0].decode('cp866')
            entries[name] = (method, data[pos + size:pos + size + extra])
        elif kind == 0x7B:
            break
        pos += size + extra
    return entries


def starts_with_ppm_block(packed):
    """The data opens with a table block that announces a PPM block (its top bit)."""
    return len(packed) > 0 and packed[0] & 0x80 != 0


class PpmAndFilters(unittest.TestCase):
    """--ppm forced, auto and off; each standard filter where it pays; --filters=off."""

    @classmethod
    def setUpClass(cls):
        cls.work = fresh_dir()
        cls.source = build_filter_tree(os.path.join(cls.work, 'source'))
        cls.top = sorted(os.listdir(cls.source))

    @classmethod
    def tearDownClass(cls):
        remove_tree(cls.work)

    def pack(self, label, switches, names=None):
        arc = os.path.join(self.work, label + '.jox')
        code, _, err = jox(['a'] + switches + [arc] + (names or self.top), cwd=self.source)
        self.assertEqual(code, 0, err)
        return arc

    def extract_and_compare(self, arc, label):
        dest = os.path.join(self.work, label + '-out')
        code, _, err = jox(['x', arc, dest])
        self.assertEqual(code, 0, err)
        self.assertEqual(tree_differences(self.source, dest), [])

    def test_forced_ppm_orders_and_heaps(self):
        for order, memory in [(4, 1), (8, 16), (16, 64)]:
            for solid in (False, True):
                label = 'ppm-%d-%d%s' % (order, memory, '-solid' if solid else '')
                with self.subTest(case=label):
                    arc = self.pack(label, ['-m3', '--ppm=%d:%d' % (order, memory)] + (['-s'] if solid else []))
                    self.extract_and_compare(arc, label)
                    entries = packed_entries(arc)
                    for name in ('text\\words.txt', 'text\\more.txt', 'filters\\program.elf'):
                        self.assertTrue(starts_with_ppm_block(entries[name][1]), name)
                    self.assertEqual(entries['noise.bin'][0], 0x30, 'noise is stored')

    def test_each_filter_packs_smaller_and_comes_back(self):
        for name in sorted(FILTER_SAMPLES):
            with self.subTest(file=name):
                rel = os.path.join('filters', name)
                sizes = {}
                for switch in ('--filters=auto', '--filters=off'):
                    label = name + switch
                    arc = self.pack(label, ['-m3', switch], [rel])
                    sizes[switch] = os.path.getsize(arc)
                    dest = os.path.join(self.work, label + '-out')
                    self.assertEqual(jox(['x', arc, dest])[0], 0)
                    with open(os.path.join(dest, rel), 'rb') as f, open(os.path.join(self.source, rel), 'rb') as g:
                        self.assertEqual(f.read(), g.read())
                self.assertLess(sizes['--filters=auto'], sizes['--filters=off'] * 0.95, sizes)

    def test_auto_takes_ppm_for_text_and_stores_noise(self):
        for switches in (['-m5'], ['-m4', '-s'], ['-m5', '--ppm=auto', '-s']):
            label = 'auto' + ''.join(switches)
            with self.subTest(switches=switches):
                arc = self.pack(label, switches)
                self.extract_and_compare(arc, label)
                entries = packed_entries(arc)
                self.assertTrue(starts_with_ppm_block(entries['text\\words.txt'][1]))
                self.assertEqual(entries['noise.bin'][0], 0x30)

    def test_filters_and_ppm_off(self):
        label = 'all-off'
        arc = self.pack(label, ['-m5', '--ppm=off', '--filters=off'])
        self.extract_and_compare(arc, label)
        for name, (method, packed) in packed_entries(arc).items():
            if method != 0x30 and packed:
                self.assertFalse(starts_with_ppm_block(packed), name)
        self.assertGreater(os.path.getsize(arc), os.path.getsize(self.pack('all-auto', ['-m5'])))

    def test_bad_switch_values(self):
        for switch in ('--ppm=1:16', '--ppm=8:0', '--ppm=8:257', '--ppm=24:8', '--ppm=8', '--ppm=x:1',
                       '--ppm=', '--filters=maybe'):
            with self.subTest(switch=switch):
                self.assertEqual(jox(['a', switch, os.path.join(self.work, 'bad.jox'), 'empty.txt'],
                                     cwd=self.source)[0], 2)


# ---- damaged and hostile archives ----------------------------------------------------

def damaged_cases():
    """(label, archive bytes, exit code, message, files expected in the destination)."""
    good = archive(file_block('data.bin', PAYLOAD), file_block('next.txt', b'after'))
    cut_in_data = archive(file_block('data.bin', PAYLOAD))[:60 + len(PAYLOAD) // 2]
    cut_in_header = good[:good.index(b'next.txt') - 20]
    hostile = archive(*[file_block(n, b'payload of ' + n.encode()) for n in
                        ['..\\..\\evil1.txt', 'C:\\evil2.txt', '\\\\server\\share\\evil3.txt', 'a/../../evil4.txt',
                         '..\\..\\dir\\..\\..\\evil5.txt']])
    return [
        ('flipped data byte', flip_data_byte(good, PAYLOAD), 3, MSG_CRC % 'data.bin', ['next.txt']),
        ('bad file header checksum', corrupt_header_checksum(good, 'data.bin'), 1,
         MSG_HEADER_DAMAGED % 'data.bin', ['data.bin', 'next.txt']),
        ('truncated in the data', cut_in_data, 3, MSG_CRC % 'data.bin', []),
        ('truncated in a header', cut_in_header, 1, None, ['data.bin']),
        ('unknown method', archive(file_block('old.bin', b'abc', version=15, method=0x33),
                                   file_block('ok.txt', b'ok')), 1, MSG_UNKNOWN_METHOD % 'old.bin', ['ok.txt']),
        ('parent references, drives and UNC prefixes', hostile, 0, None,
         ['evil1.txt', 'evil2.txt', 'evil3.txt', 'evil4.txt', 'evil5.txt']),
    ]


# Names that only a Windows file system refuses.
WINDOWS_NAME_CASES = [
    ('device name CON', archive(file_block('CON', b'to a device')), 5, MSG_WRITE_ERROR % '{dest}CON', []),
    ('name with a vertical bar', archive(file_block('a|b.txt', b'bar')), 9, MSG_CANNOT_CREATE % '{dest}a|b.txt',
     ['a_b.txt']),
]


class DamagedAndHostileArchives(unittest.TestCase):
    def run_case(self, data, code, message, files):
        work = fresh_dir()
        try:
            arc = os.path.join(work, 'arc.jox')
            with open(arc, 'wb') as f:
                f.write(data)
            dest = os.path.join(work, 'one', 'two', 'dest')
            os.makedirs(dest)
            got, _, err = jox(['x', '-o+', arc, dest])
            self.assertEqual(got, code, err)
            if message:
                # Output names are the destination prefix and the archived name.
                self.assertIn(message.replace('{dest}', dest + '\\'), err)
            self.assertEqual(sorted(os.listdir(dest)), sorted(files))
            # Nothing lands beside or above the destination.
            self.assertEqual(sorted(os.listdir(work)), ['arc.jox', 'one'])
            self.assertEqual(os.listdir(os.path.join(work, 'one')), ['two'])
            self.assertEqual(os.listdir(os.path.join(work, 'one', 'two')), ['dest'])
        finally:
            remove_tree(work)

    def test_cases(self):
        for label, data, code, message, files in damaged_cases():
            with self.subTest(case=label):
                self.run_case(data, code, message, files)

    def test_extracted_content_of_hostile_names(self):
        work = fresh_dir()
        try:
            arc = os.path.join(work, 'arc.jox')
            with open(arc, 'wb') as f:
                f.write(archive(file_block('..\\..\\evil1.txt', b'one')))
            self.assertEqual(jox(['x', arc, os.path.join(work, 'dest')])[0], 0)
            with open(os.path.join(work, 'dest', 'evil1.txt'), 'rb') as f:
                self.assertEqual(f.read(), b'one')
        finally:
            remove_tree(work)

    # The POSIX platform layer follows the Windows naming rules, so the tool
    # refuses these names as the module does.
    def test_names_windows_refuses(self):
        for label, data, code, message, files in WINDOWS_NAME_CASES:
            with self.subTest(case=label):
                self.run_case(data, code, message, files)


if __name__ == '__main__':
    unittest.main()
