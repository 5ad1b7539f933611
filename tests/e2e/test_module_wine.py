"""The self-extracting module end to end: installers made by `jox a -sfx`,
run under wine64 (the PE32+ twin) and once under qemu-i386 (the real PE32
module)."""
import os
import unittest

from harness import (CORPUS, MODULE32, MODULE64, WINE32, Wine, build_sample_tree, fresh_dir, qemu_i386_registered,
                     remove_tree, run_jox, tree_differences, win_path, write_file)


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
        code = Wine.run(setup32, ['-s', '-d' + win_path(dest)], wine=WINE32, timeout=900,
                        env={'WINEPREFIX': Wine.prefix + '32', 'WINEARCH': 'win32'})
        self.assertEqual(code, 0)
        self.assertEqual(tree_differences(self.source, dest), [])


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
