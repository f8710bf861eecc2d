"""How the console runs read the traces their programs write while they write them.

    python3 console_run_test.py
"""

import subprocess
import sys
import tempfile
import unittest

from uninstaller_tools import console_run

# A writer that shares the file's offset with the reader, as the Wine processes of a console run
# share the traces file the harness gave them: numbered lines, one write each.
WRITER = """
import os, sys
for i in range(20000):
    os.write(1, b"line %05d\\n" % i)
"""


class ReadFrom(unittest.TestCase):
    def test_reading_while_a_program_writes_loses_none_of_its_lines(self):
        with tempfile.TemporaryFile() as traces:
            with subprocess.Popen([sys.executable, "-c", WRITER], stdout=traces) as writer:
                looked = 0
                while writer.poll() is None:
                    # The harness looks again from a little before where it last looked.
                    start = max(0, looked - 64)
                    looked = start + len(console_run.read_from(traces, start))
            lines = console_run.read_from(traces, 0).decode().splitlines()
        self.assertEqual(lines, ["line %05d" % i for i in range(20000)])

    def test_the_offset_stays_where_the_writers_left_it(self):
        with tempfile.TemporaryFile() as traces:
            traces.write(b"first\n")
            traces.flush()
            self.assertEqual(console_run.read_from(traces, 2), b"rst\n")
            self.assertEqual(traces.tell(), 6)


if __name__ == "__main__":
    unittest.main(verbosity=2)
