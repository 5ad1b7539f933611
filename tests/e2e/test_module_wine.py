"""The self-extracting module end to end: installers made by `jox a -sfx`,
run under wine64 (the PE32+ twin) and once under qemu-i386 (the real PE32
module)."""
import os
import unittest

from harness import (CORPUS, MODULE32, MODULE64, WINE32, Wine, build_mixed_corpus, build_sample_tree, fresh_dir,
                     qemu_i386_registered, remove_tree, run_jox, tree_differences, win_path, write_file)
from test_jox_cli import build_filter_tree


def tearDownModule():
    Wine.stop()


class ModuleExtractsTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = fresh_dir()
        cls.source = os.path.join(cls.work, 'source')
        os.makedirs(cls.source)
        build_sample_tree(cls.source)
        cls.setup64 = os.path.join(cls.work, 'setup64.exe')
        code, _, err = run_jox(['a', '-m0', '-sfx' + MODULE64, cls.setup64] + sorted(os.listdir(cls.source)),
                               cwd=cls.source)
        assert code == 0, err

    @classmethod
    def tearDownClass(cls):
        remove_tree(cls.work)

    def test_silent_mode_extracts_identical_tree(self):
        dest = os.path.join(self.work, 'dest64')
        code = Wine.run(self.setup64, ['-s', '-d' + win_path(dest)])
        self.assertEqual(code, 0)
        self.assertEqual(tree_differences(self.source, dest), [])

    def test_destination_with_spaces_in_quotes(self):
        dest = os.path.join(self.work, 'with space', 'inner')
        code = Wine.run(self.setup64, ['-s', '-d' + win_path(dest)])
        self.assertEqual(code, 0)
        self.assertTrue(os.path.isfile(os.path.join(dest, 'readme.txt')))

    @unittest.skipUnless(qemu_i386_registered(), 'qemu-i386 is not registered in binfmt_misc: '
                         'the real 32-bit module cannot run on this kernel')
    def test_real_32bit_module_smoke(self):
        setup32 = os.path.join(self.work, 'setup32.exe')
        code, _, err = run_jox(['a', '-m0', '-sfx' + MODULE32, setup32] + sorted(os.listdir(self.source)),
                               cwd=self.source)
        self.assertEqual(code, 0, err)
        dest = os.path.join(self.work, 'dest32')
        # The 32-bit loader runs through qemu-i386 inside the same (64-bit)
        # prefix; a prefix of its own would take many minutes to create.
        code = Wine.run(setup32, ['-s', '-d' + win_path(dest)], wine=WINE32, timeout=1200)
        self.assertEqual(code, 0)
        self.assertEqual(tree_differences(self.source, dest), [])


class ModuleRunsItsScript(unittest.TestCase):
    def test_silent_script_with_path_extracts_without_any_switch(self):
        work = fresh_dir()
        try:
            source = os.path.join(work, 'source')
            build_sample_tree(source, big_size=65536)
            dest = os.path.join(work, 'scripted dest')
            script = os.path.join(work, 'script.txt')
            with open(script, 'wb') as f:
                f.write(('Silent=1\r\nPath=' + win_path(dest) + '\r\n').encode('cp1251'))
            setup = os.path.join(work, 'setup.exe')
            code, _, err = run_jox(['a', '-m3', '-z' + script, '-sfx' + MODULE64, setup] + sorted(os.listdir(source)),
                                   cwd=source)
            self.assertEqual(code, 0, err)
            self.assertEqual(Wine.run(setup, []), 0)
            self.assertEqual(tree_differences(source, dest), [])
        finally:
            remove_tree(work)


class ModuleDecodesEveryLevel(unittest.TestCase):
    """Compressed installers of a mixed corpus, every level, solid and not."""

    @classmethod
    def setUpClass(cls):
        cls.work = fresh_dir()
        cls.source = os.path.join(cls.work, 'source')
        build_mixed_corpus(cls.source)

    @classmethod
    def tearDownClass(cls):
        remove_tree(cls.work)

    def check(self, switches):
        name = ''.join(c for c in ''.join(switches) if c.isalnum())
        setup = os.path.join(self.work, 'setup-%s.exe' % name)
        code, _, err = run_jox(['a'] + switches + ['-sfx' + MODULE64, setup] + sorted(os.listdir(self.source)),
                               cwd=self.source)
        self.assertEqual(code, 0, err)
        dest = os.path.join(self.work, 'dest-' + name)
        self.assertEqual(Wine.run(setup, ['-s', '-d' + win_path(dest)]), 0)
        self.assertEqual(tree_differences(self.source, dest), [])

    def test_levels(self):
        for switches in (['-m1'], ['-m2'], ['-m3'], ['-m4'], ['-m5'], ['-m1', '-s'], ['-m3', '-s'], ['-m5', '-s']):
            with self.subTest(switches=switches):
                self.check(switches)

    def test_encrypted_compressed_with_password_switch(self):
        setup = os.path.join(self.work, 'setup-enc.exe')
        code, _, err = run_jox(['a', '-m3', '-s', '-hpsecret', '-sfx' + MODULE64, setup] +
                               sorted(os.listdir(self.source)), cwd=self.source)
        self.assertEqual(code, 0, err)
        dest = os.path.join(self.work, 'dest-enc')
        self.assertEqual(Wine.run(setup, ['-s', '-d' + win_path(dest), '-psecret']), 0)
        self.assertEqual(tree_differences(self.source, dest), [])


class FiftyMegabyteFile(unittest.TestCase):
    """A 50 MB file through the fastest and the strongest level, by the tool
    and by the module: many window lengths, many table blocks."""

    def test_round_trip(self):
        work = fresh_dir()
        try:
            source = os.path.join(work, 'source')
            os.makedirs(source)
            words = open('/usr/share/common-licenses/GPL-3', 'rb').read().split() or [b'word']
            chunk = b' '.join(words[(i * 7919) % len(words)] for i in range(200000))
            with open(os.path.join(source, 'fifty.txt'), 'wb') as f:
                written = 0
                block = 0
                while written < 50 * 1024 * 1024:
                    piece = chunk + (b'%08d' % block)
                    f.write(piece)
                    written += len(piece)
                    block += 1
            # The archive keeps times to the 100 ns.
            os.utime(os.path.join(source, 'fifty.txt'), ns=(1700000000123456700, 1700000000123456700))
            for level in ('-m1', '-m5'):
                with self.subTest(level=level):
                    setup = os.path.join(work, 'setup%s.exe' % level)
                    code, _, err = run_jox(['a', level, '-sfx' + MODULE64, setup, 'fifty.txt'], cwd=source)
                    self.assertEqual(code, 0, err)
                    by_tool = os.path.join(work, 'tool' + level)
                    code, _, err = run_jox(['x', setup, by_tool])
                    self.assertEqual(code, 0, err)
                    self.assertEqual(tree_differences(source, by_tool), [])
                    by_module = os.path.join(work, 'module' + level)
                    self.assertEqual(Wine.run(setup, ['-s', '-d' + win_path(by_module)], timeout=300), 0)
                    self.assertEqual(tree_differences(source, by_module), [])
        finally:
            remove_tree(work)


class ModuleDecodesPpmAndFilters(unittest.TestCase):
    """An installer whose files are PPM blocks (solid, the model carried from
    file to file), and one whose files went through every standard filter."""

    @classmethod
    def setUpClass(cls):
        cls.work = fresh_dir()
        cls.source = build_filter_tree(os.path.join(cls.work, 'source'))

    @classmethod
    def tearDownClass(cls):
        remove_tree(cls.work)

    def check(self, label, switches):
        setup = os.path.join(self.work, 'setup-%s.exe' % label)
        code, _, err = run_jox(['a'] + switches + ['-sfx' + MODULE64, setup] + sorted(os.listdir(self.source)),
                               cwd=self.source)
        self.assertEqual(code, 0, err)
        dest = os.path.join(self.work, 'dest-' + label)
        self.assertEqual(Wine.run(setup, ['-s', '-d' + win_path(dest)]), 0)
        self.assertEqual(tree_differences(self.source, dest), [])
        return os.path.getsize(setup)

    def test_ppm_installer(self):
        self.check('ppm', ['-m3', '-s', '--ppm=8:16'])

    def test_filtered_installer(self):
        filtered = self.check('filters', ['-m3', '--ppm=off'])
        self.assertLess(filtered, self.check('plain', ['-m3', '--ppm=off', '--filters=off']))


class ModuleWithoutArchive(unittest.TestCase):
    def test_bare_module_in_silent_mode_exits_1(self):
        work = fresh_dir()
        try:
            code = Wine.run(MODULE64, ['-s', '-d' + win_path(os.path.join(work, 'out'))])
            self.assertEqual(code, 1)
            self.assertFalse(os.listdir(os.path.join(work, 'out')) if os.path.isdir(os.path.join(work, 'out')) else [])
        finally:
            remove_tree(work)


if __name__ == '__main__':
    unittest.main()
