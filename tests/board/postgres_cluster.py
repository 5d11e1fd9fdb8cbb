#!/usr/bin/env python3
"""A throwaway PostgreSQL cluster on 127.0.0.1 for a test, stopped and removed at the end even on failure.

As a module: `with PostgresCluster() as url:` gives a libpq URL, or None when PostgreSQL is not installed.
As a program: `postgres_cluster.py COMMAND...` runs COMMAND with REBOTE_TEST_POSTGRES set to the URL and
exits with its status. initdb refuses root, so the cluster is made and run as the postgres user.
"""
import glob
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile

START_SECONDS = 60


def postgres_bin():
    """The folder of Debian's newest PostgreSQL programs, or None."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), key=lambda p: int(p.split("/")[4]))
    return os.path.dirname(found[-1]) if found else None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PostgresCluster:
    def __init__(self):
        self.folder = None
        self.bin = postgres_bin()
        self.as_postgres = [] if os.geteuid() != 0 else ["runuser", "-u", "postgres", "--"]

    def _run(self, *command):
        # In the cluster's own folder: the postgres user may not enter the one the test started in.
        subprocess.run(self.as_postgres + [os.path.join(self.bin, command[0]), *command[1:]], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=START_SECONDS, cwd=self.folder)

    def __enter__(self):
        if self.bin is None:
            return None
        self.folder = tempfile.mkdtemp(prefix="rebote-pg-")
        self.data = os.path.join(self.folder, "data")
        try:
            if self.as_postgres:
                user = pwd.getpwnam("postgres")
                os.chown(self.folder, user.pw_uid, user.pw_gid)
            self._run("initdb", "-D", self.data, "-A", "trust", "--no-sync", "-U", "postgres", "-E", "UTF8")
            self.port = free_port()
            self.start()
        except BaseException:
            self.__exit__()
            raise
        return f"postgresql://postgres@127.0.0.1:{self.port}/postgres"

    def start(self):
        """Starts the server (again), on the same port."""
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.folder, "log"), "-o",
                  f"-c listen_addresses=127.0.0.1 -p {self.port} -k {self.folder} -c fsync=off", "-w", "start")

    def stop(self):
        """Stops the server at once (its clients' connections are ended); start() brings it back."""
        self._run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")

    def __exit__(self, *failure):
        if self.folder is None:
            return
        try:
            if os.path.exists(os.path.join(self.data, "postmaster.pid")):
                self.stop()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


def main():
    if len(sys.argv) < 2:
        print("usage: postgres_cluster.py COMMAND...", file=sys.stderr)
        return 2
    with PostgresCluster() as url:
        environment = dict(os.environ)
        if url:
            environment["REBOTE_TEST_POSTGRES"] = url
        else:
            print("postgres_cluster: PostgreSQL is not installed; the command runs without it", file=sys.stderr)
        return subprocess.run(sys.argv[1:], env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
