"""uninstaller_tools.process_tree: a run that does not end is looked at before it is stopped, and
what is seen names every process of the run, its threads and their states, and the other
processes asked for. Needs no Wine.

Usage: python3 process_tree_test.py
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

from uninstaller_tools import process_tree


class RunUntil(unittest.TestCase):
    def test_a_run_that_ends_answers_its_exit_code(self):
        self.assertEqual(process_tree.run_until(["sh", "-c", "exit 3"], 30), 3)

    def test_a_run_that_does_not_end_is_seen_then_stopped(self):
        # A stand-in for a process outside the run's tree (the wineserver), asked for by an entry
        # of its environment; one without that entry is left out. The entry is this test's own:
        # another run of this test on the same machine must not be taken in.
        mine = f"/tmp/p-{os.getpid()}-{time.monotonic_ns()}"
        server = subprocess.Popen(["sleep", "31"], env=dict(os.environ, WINEPREFIX=mine))
        other = subprocess.Popen(["sleep", "32"], env=dict(os.environ, WINEPREFIX=mine + "-2"))
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        start = time.monotonic()
        with self.assertRaises(subprocess.TimeoutExpired) as raised:
            # The run's own child outlives the stop only briefly.
            process_tree.run_until(["sh", "-c", "sleep 3 & wait"], 0.5, f"WINEPREFIX={mine}")
        self.assertLess(time.monotonic() - start, 2.5, "stopping the run must not wait for it")
        lines = raised.exception.snapshot.splitlines()
        top = next(line for line in lines if line.endswith(": sh -c sleep 3 & wait"))
        top_pid = int(top.split()[0])
        self.assertFalse(os.path.exists(f"/proc/{top_pid}"), "the run was not stopped")
        # The shell waits for its child: asleep, as is its one thread.
        self.assertIn(" S: ", top)
        child = next(line for line in lines if line.endswith(": sleep 3"))
        self.assertIn(f", parent {top_pid}) S", child)
        self.assertTrue(any(line.endswith(") S: sleep 31") and line.startswith(f"{server.pid} ")
                            for line in lines), lines)
        self.assertFalse(any("sleep 32" in line for line in lines), lines)
        # Every process is followed by its threads, one line each, with its state.
        threads = [line for line in lines if line.startswith("    thread ")]
        self.assertEqual(len(threads), 3, lines)
        self.assertTrue(all(line.split()[2] == "S" for line in threads), threads)
        self.assertIn("it was stopped:\n" + raised.exception.snapshot,
                      process_tree.stopped(raised.exception))

    def test_a_timeout_not_looked_at_says_so(self):
        self.assertIn("(not looked at)", process_tree.stopped(subprocess.TimeoutExpired("x", 1)))


class Snapshot(unittest.TestCase):
    def test_a_process_gone_before_the_look_is_named_as_gone(self):
        proc = subprocess.Popen(["true"])
        proc.wait()
        self.assertEqual(process_tree.snapshot(proc.pid), f"{proc.pid}: gone")

    def test_names_in_parentheses_are_read_whole(self):
        # A process's name (its file's) may hold blanks and parentheses: its state after the
        # name is still read right.
        with tempfile.TemporaryDirectory() as folder:
            program = pathlib.Path(folder) / "a) (b"
            shutil.copy(shutil.which("sleep"), program)
            proc = subprocess.Popen([program, "30"])
            self.addCleanup(proc.wait)
            self.addCleanup(proc.kill)
            deadline = time.monotonic() + 10
            while ") S: " not in process_tree.snapshot(proc.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            first = process_tree.snapshot(proc.pid).splitlines()[0]
        self.assertEqual(first, f"{proc.pid} (a) (b, parent {os.getpid()}) S: {program} 30")

if __name__ == "__main__":
    unittest.main()
