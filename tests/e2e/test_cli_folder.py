"""tolvanectl as cron or a service starts it: in a folder it cannot write (and, when the tests run
as root, as the user nobody). The line is switched, the script is told so, and no file is left
behind anywhere."""

import os
import shutil
import stat
import subprocess

from harness import BIN_DIR, Scenario, base_env, wait_for

OPEN = stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH
READ_ONLY = OPEN & ~stat.S_IWUSR


class CliFolderTest(Scenario):
    def run_ctl(self, program, folder, *arguments):
        command = [program, *arguments]
        if os.geteuid() == 0:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", *command]
        return subprocess.run(command, cwd=folder, env=base_env(), input=b"password\n", capture_output=True,
                              timeout=60)

    def test_connect_from_a_folder_it_cannot_write(self):
        sim = self.start_sim("--state", "未通信", "--step-seconds", "0.2")
        # A copy of the program in a folder anyone may enter, which nobody may write.
        home = os.path.join(self.workdir, "opt")
        os.makedirs(home)
        program = os.path.join(home, "tolvanectl")
        shutil.copy2(os.path.join(BIN_DIR, "tolvanectl"), program)
        os.chmod(self.workdir, OPEN)
        os.chmod(home, READ_ONLY)
        for folder in (home, "/"):
            before = set(os.listdir(folder))
            run = self.run_ctl(program, folder, "--address", sim.address, "--password-stdin", "connect")
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(set(os.listdir(folder)), before, f"a file was left in {folder}")
        self.assertTrue(any(r["method"] == "POST" for r in sim.records()))
        wait_for(lambda: "通信中" in self.run_ctl(program, home, "--address", sim.address, "--password-stdin",
                                                  "status").stdout.decode("utf-8", "replace"),
                 what="the line to come up")
        self.assertEqual(set(os.listdir(home)), {"tolvanectl"})
