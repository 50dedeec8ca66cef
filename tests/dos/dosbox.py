"""Runs DOS commands in DOSBox, headless: an X server of its own (Xvfb), fixed cycles, no
sound, drive C: mounted on a host folder.  A batch file records each command's exit status,
read back through IF ERRORLEVEL, since DOSBox itself ends with its own status."""
import os
import shutil
import subprocess
import tempfile
import time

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
    for value in (255, 130, 3, 2, 1):
        lines.append("IF ERRORLEVEL %d GOTO S%d_%d" % (value, index, value))
    lines.append("ECHO 0>STATUS%d.TXT" % index)
    lines.append("GOTO E%d" % index)
    for value in (255, 130, 3, 2, 1):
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


CONF = """[sdl]
output=surface
windowresolution=original
usescancodes=true
[dosbox]
machine=svga_s3
captures=%(captures)s
[render]
scaler=none
aspect=false
frameskip=0
[cpu]
core=normal
cputype=386
cycles=%(cycles)s
[mixer]
nosound=%(nosound)s
[speaker]
pcspeaker=%(pcspeaker)s
[autoexec]
mount c "%(drive)s"
c:
CALL RUN.BAT
exit
"""


class Session:
    """DOSBox running the commands of run(), for a test that types keys and takes
    screenshots while they run."""

    def __init__(self, display, drive, commands, sound=False):
        self.display = display
        self.drive = drive
        self.count = len(commands)
        self.commands = commands
        self.wid = None
        batch = ["@ECHO OFF"]
        for i, command in enumerate(commands):
            batch.append(command)
            batch += status_lines(i)
        with open(os.path.join(drive, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("\n".join(batch) + "\n")
        self.work = tempfile.mkdtemp(prefix="dosbox.")
        self.captures = os.path.join(self.work, "capture")
        os.mkdir(self.captures)
        conf = os.path.join(self.work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF % {"captures": self.captures, "cycles": CYCLES, "drive": drive,
                            "nosound": "false" if sound else "true",
                            "pcspeaker": "true" if sound else "false"})
        self.log = open(os.path.join(self.work, "dosbox.log"), "w")
        self.proc = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], env=display.env,
                                     stdout=self.log, stderr=subprocess.STDOUT, cwd=self.work)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.display.env, capture_output=True,
                              text=True, timeout=20)

    def window(self):
        if self.wid is None:
            # --all: every criterion must hold (xdotool ORs them otherwise).
            found = self.xdotool("search", "--sync", "--all", "--pid", str(self.proc.pid),
                                 "--name", "DOSBox")
            self.wid = found.stdout.split()[0]
        return self.wid

    def key(self, *keys):
        """Keys sent to DOSBox's window as xdotool names them (Return, Escape, alt+a)."""
        self.xdotool("key", "--window", self.window(), *keys)

    def screenshot(self, timeout=10):
        """DOSBox's own capture (Ctrl+F5) of the screen as it is: the PNG file's bytes."""
        before = set(os.listdir(self.captures))
        self.key("ctrl+F5")
        end = time.time() + timeout
        while time.time() < end:
            new = [n for n in os.listdir(self.captures) if n not in before and n.endswith(".png")]
            if new:
                path = os.path.join(self.captures, new[0])
                # Complete once its size stops changing and it ends with the IEND chunk.
                with open(path, "rb") as f:
                    data = f.read()
                if data.endswith(b"IEND\xaeB`\x82"):
                    return data
            time.sleep(0.05)
        raise AssertionError("DOSBox wrote no screenshot within %d s" % timeout)

    def capture_sound(self):
        """Starts or stops DOSBox's own recording of its sound output (Ctrl+F6)."""
        self.key("ctrl+F6")

    def wave(self, timeout=10):
        """The recorded WAV file's bytes, once DOSBox has finished it."""
        end = time.time() + timeout
        while time.time() < end:
            names = [n for n in os.listdir(self.captures) if n.endswith(".wav")]
            if names:
                path = os.path.join(self.captures, names[0])
                size = os.path.getsize(path)
                with open(path, "rb") as f:
                    data = f.read()
                # DOSBox writes the header's lengths when it closes the file.
                if size > 44 and int.from_bytes(data[40:44], "little") == size - 44:
                    return data
            time.sleep(0.05)
        raise AssertionError("DOSBox wrote no sound recording within %d s" % timeout)

    def wait_file(self, name, content, timeout=20):
        """Waits until the file on drive C: holds content (bytes)."""
        end = time.time() + timeout
        path = os.path.join(self.drive, name)
        while time.time() < end:
            try:
                with open(path, "rb") as f:
                    if f.read().startswith(content):
                        return
            except OSError:
                pass
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("%s never held %r" % (name, content))

    def finish(self, timeout=TIMEOUT):
        """Waits for the batch file's end; the Result with each exit status."""
        try:
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("DOSBox did not finish within %d s (a fault in the program "
                                     "hangs DOSBox): %s" % (timeout, self.commands))
            finally:
                self.log.close()
            try:
                return Result(self.drive, self.count)
            except OSError:
                with open(os.path.join(self.work, "dosbox.log"), errors="replace") as f:
                    raise AssertionError("the batch file did not run to its end; DOSBox said:\n"
                                         + f.read())
        finally:
            shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


def run(display, drive, commands, timeout=TIMEOUT):
    """Runs each command (a DOS command line, its output redirected by the caller as it wishes)
    from C:\\ with drive C: on the folder drive; answers a Result with each exit status.  The
    batch file and status files go into drive as RUN.BAT and STATUS<n>.TXT."""
    with Session(display, drive, commands) as session:
        return session.finish(timeout)


def tones(wav, known, window_ms=20, silent=100):
    """The tones of a WAV recording as [(frequency, milliseconds)], each frequency the nearest
    of known (0 for silence), measured by zero crossings in windows of window_ms; windows
    across a change of tone form runs shorter than three windows and are dropped."""
    import array
    import io
    import wave
    w = wave.open(io.BytesIO(wav))
    samples = array.array("h", w.readframes(w.getnframes()))[::w.getnchannels()]
    rate = w.getframerate()
    size = rate * window_ms // 1000
    runs = []
    for i in range(0, len(samples) - size + 1, size):
        part = samples[i:i + size]
        if max(part) - min(part) < silent:
            kind = 0
        else:
            mean = sum(part) / size
            crossings = sum(1 for j in range(1, size) if (part[j - 1] < mean) != (part[j] < mean))
            hz = crossings / 2 * 1000 / window_ms
            kind = min(known, key=lambda k: abs(k - hz))
        if runs and runs[-1][0] == kind:
            runs[-1][1] += 1
        else:
            runs.append([kind, 1])
    merged = []
    for kind, count in runs:
        if count < 3:
            continue
        if merged and merged[-1][0] == kind:
            merged[-1][1] += count
        else:
            merged.append([kind, count])
    while merged and merged[0][0] == 0:
        merged.pop(0)
    while merged and merged[-1][0] == 0:
        merged.pop()
    return [(kind, count * window_ms) for kind, count in merged]
