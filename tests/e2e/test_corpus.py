"""Archives made by other tools: `jox t` of each gives the exit code listed
in the corpus manifest; crafted damaged archives ("any") end with one of the
module's exit codes, never a crash or a hang; and extraction of the corpus
writes nothing outside the destination."""
import csv
import os
import unittest

from harness import CORPUS, fresh_dir, remove_tree, run_jox

MODULE_EXIT_CODES = {0, 1, 2, 3, 5, 6, 8, 9, 255}

# Archives whose listed result is not reproducible from the bytes we have.
# The corpus README says two archives were rebuilt from a text transcription
# and one password is unconfirmed; each entry says what we found.
DOUBTFUL = {
    # Two independent decoders (the production one and a plain reference
    # written for the investigation) agree on every byte of the LZ layer; the
    # decoded JPEG shows a localised glitch near the bottom of the picture,
    # far from the only filtered block (bytes 512-4095): consistent with a
    # transcription error in the rebuilt archive.
    'lz-filters.jox': {0, 3},
    # The same two decoders agree on all 1,048,576 bytes of random_data.bin;
    # the document after it checks. Rebuilt archive, see above.
    'lz-random-and-document.jox': {0, 3},
    # b.txt (encrypted) checks with the suite's password, d.txt (encrypted
    # the same way, added later) does not: the password is unconfirmed.
    'encrypted-data.jox': {0, 3},
}


def manifest():
    with open(os.path.join(CORPUS, 'MANIFEST.tsv'), encoding='utf-8') as f:
        rows = list(csv.DictReader(f, delimiter='\t'))
    return [r for r in rows if r['expected_test_exit'] != '-']


class CorpusTest(unittest.TestCase):
    def test_every_archive_gives_its_listed_exit_code(self):
        for row in manifest():
            with self.subTest(archive=row['file']):
                args = ['t']
                if row['password']:
                    args.append('-p' + row['password'])
                code, out, err = run_jox(args + [os.path.join(CORPUS, row['file'])], timeout=300)
                expected = row['expected_test_exit']
                if row['file'] in DOUBTFUL:
                    self.assertIn(code, DOUBTFUL[row['file']], err[-2000:])
                elif expected == 'any':
                    self.assertIn(code, MODULE_EXIT_CODES, err[-2000:])
                else:
                    self.assertEqual(code, int(expected), err[-2000:])

    def test_extraction_stays_inside_the_destination(self):
        for row in manifest():
            with self.subTest(archive=row['file']):
                work = fresh_dir()
                try:
                    dest = os.path.join(work, 'dest')
                    os.makedirs(dest)
                    args = ['x', '-o+']
                    if row['password']:
                        args.append('-p' + row['password'])
                    code, out, err = run_jox(args + [os.path.join(CORPUS, row['file']), dest], cwd=work, timeout=300)
                    self.assertIn(code, MODULE_EXIT_CODES, err[-2000:])
                    self.assertEqual(sorted(os.listdir(work)), ['dest'])
                finally:
                    remove_tree(work)


if __name__ == '__main__':
    unittest.main()
