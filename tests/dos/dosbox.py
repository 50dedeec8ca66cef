"""Runs DOS commands in DOSBox, headless: an X server of its own (Xvfb), fixed cycles, no
sound, drive C: mounted on a host folder.  A batch file records each command's exit status,
read back through IF ERRORLEVEL, since DOSBox itself ends with its own status."""
import os
import shutil
import subprocess
import tempfile

CYCLES = "fixed 30000"
TIMEOUT = 60


def missing_tools():
    """What is missing to run DOSBox here, or an empty list."""
    need = ["dosbox"]
    return [t for t in need if shutil.which(t) is None]


class Display:
    """An Xvfb server of its own, or SDL's dummy video when there is no Xvfb."""

    def __init__(self):
        self.proc = None
        self.env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        if shutil.which("Xvfb") is None:
            self.env["SDL_VIDEODRIVER"] = "dummy"
            return
        # Xvfb picks a free display and writes its number once it accepts clients; -noreset,
        # or it refuses connections for a moment each time the last DOSBox has gone.
        read_end, write_end = os.pipe()
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if number.isdigit():
            self.proc = proc
            self.env["DISPLAY"] = ":" + number
        else:
            proc.kill()
            proc.wait()
            self.env["SDL_VIDEODRIVER"] = "dummy"

    def close(self):
        if self.proc is not None:
            self.proc.terminate()
            self.proc.wait()
            self.proc = None


def status_lines(index):
    """Batch lines that write the last command's exit status to STATUS<index>.TXT."""
    lines = []
    for value in (255, 3, 2, 1):
        lines.append("IF ERRORLEVEL %d GOTO S%d_%d" % (value, index, value))
    lines.append("ECHO 0>STATUS%d.TXT" % index)
    lines.append("GOTO E%d" % index)
    for value in (255, 3, 2, 1):
        lines.append(":S%d_%d" % (index, value))
        lines.append("ECHO %d>STATUS%d.TXT" % (value, index))
        lines.append("GOTO E%d" % index)
    lines.append(":E%d" % index)
    return lines


class Result:
    def __init__(self, drive, count):
        self.drive = drive
        self.statuses = []
        for i in range(count):
            path = os.path.join(drive, "STATUS%d.TXT" % i)
            with open(path, "rb") as f:
                text = f.read().decode("ascii").strip()
            self.statuses.append(int(text) if text.isdigit() else None)

    def read(self, name):
        with open(os.path.join(self.drive, name), "rb") as f:
            return f.read()


def run(display, drive, commands, timeout=TIMEOUT):
    """Runs each command (a DOS command line, its output redirected by the caller as it wishes)
    from C:\\ with drive C: on the folder drive; answers a Result with each exit status.  The
    batch file and status files go into drive as RUN.BAT and STATUS<n>.TXT."""
    batch = ["@ECHO OFF"]
    for i, command in enumerate(commands):
        batch.append(command)
        batch += status_lines(i)
    with open(os.path.join(drive, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(batch) + "\n")
    work = tempfile.mkdtemp(prefix="dosbox.")
    try:
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("""[sdl]
output=surface
windowresolution=original
usescancodes=true
[dosbox]
machine=svga_s3
captures=%s
[render]
scaler=none
aspect=false
frameskip=0
[cpu]
core=normal
cputype=386
cycles=%s
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "%s"
c:
CALL RUN.BAT
exit
""" % (work, CYCLES, drive))
        log = open(os.path.join(work, "dosbox.log"), "w")
        proc = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], env=display.env,
                                stdout=log, stderr=subprocess.STDOUT, cwd=work)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise AssertionError("DOSBox did not finish within %d s (a fault in the program "
                                 "hangs DOSBox): %s" % (timeout, commands))
        finally:
            log.close()
        try:
            return Result(drive, len(commands))
        except OSError:
            with open(os.path.join(work, "dosbox.log"), errors="replace") as f:
                raise AssertionError("the batch file did not run to its end; DOSBox said:\n"
                                     + f.read())
    finally:
        shutil.rmtree(work, ignore_errors=True)
