#!/usr/bin/env python3
"""Times diskpeel against `cp -r` of its own output, and hdrtrim (which flushes its copy to the disk
before renaming) against `cp`, `cp` followed by `sync` of the copy, and `tail -c +5`; then the
lister's decoder on a program of 64 KiB, and the tokenizer on the listings of 16, 32 and 64 KiB.

Run by hand from the project's folder after building into build/:  python3 bench/run.py [runs]
Writes its inputs into a scratch folder, prints the medians and ratios, and a Markdown table.
"""
import os, resource, shutil, statistics, struct, subprocess, sys, tempfile, time, platform

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 7


def timed(cmd, cwd, stdout=subprocess.DEVNULL):
    os.sync()  # what earlier commands wrote is not written back on this one's time
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def timed_any(cmd, cwd):
    """Like timed, for a command whose status may be 1 (check when it finds an error)."""
    os.sync()
    start = time.perf_counter()
    status = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    if status > 1:
        raise RuntimeError("%s failed" % cmd)
    return elapsed


GNU_TIME = "/usr/bin/time"


def peak_kib(cmd, cwd):
    """Peak resident memory of one run of `cmd` in KiB, as GNU time (package `time`) reports it,
    or None without it. (The kernel's own figure for a child of this script would count the
    memory of the Python process it was forked from.)"""
    if not os.path.exists(GNU_TIME):
        return None
    result = subprocess.run([GNU_TIME, "-f", "%M"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def write_headers_container(path, n88disk, small_file, scratch):
    """A container at its largest for what n88disk keeps per sector: a fresh N88 disk holding one
    file, then 63 images of 2 MiB that hold nothing but 16-byte sector headers, 8.2 million of
    them, in tracks of 65,535."""
    subprocess.run([n88disk, "new", path], check=True)
    subprocess.run([n88disk, "put", "--name", "SMALL.BIN", path, small_file], check=True,
                   cwd=scratch)
    size = 2 << 20
    count = (size - 688) // 16
    header = bytearray(688)
    struct.pack_into("<I", header, 0x1C, size)
    for t in range((count + 65534) // 65535):
        struct.pack_into("<I", header, 0x20 + 4 * t, 688 + t * 65535 * 16)
    one = struct.pack("<BBBBHBBB5xH", 0, 0, 1, 1, 0xFFFF, 0, 0, 0, 0)
    image = bytes(header) + one * count + bytes(size - 688 - 16 * count)
    with open(path, "ab") as f:
        for _ in range(63):
            f.write(image)


def main():
    diskpeel, hdrtrim = os.path.join(BUILD, "diskpeel"), os.path.join(BUILD, "hdrtrim")
    n88disk = os.path.join(BUILD, "n88disk")
    scratch = tempfile.mkdtemp(prefix="bench-", dir=os.environ.get("BENCH_DIR"))
    try:
        container = os.path.join(scratch, "bench.d88")
        subprocess.run([os.path.join(BUILD, "bench", "make_container"), container], check=True,
                       stdout=subprocess.DEVNULL)
        big = os.path.join(scratch, "big.bin")
        with open(big, "wb") as f:
            for _ in range(256):
                f.write(os.urandom(1 << 20))

        peel, copy_tree, trim, copy_file, copy_sync, tail = [], [], [], [], [], []
        ls_check, put, copy_sync_container = [], [], []
        small_file = os.path.join(scratch, "small.bin")
        with open(small_file, "wb") as f:
            f.write(os.urandom(3000))
        for run in range(RUNS):
            out, copied = os.path.join(scratch, "out"), os.path.join(scratch, "copied")
            for folder in (out, copied):
                shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(out)
            peel.append(timed([diskpeel, container], out))
            ls_check.append(timed_any([n88disk, "ls", container], scratch) +
                            timed_any([n88disk, "check", container], scratch))
            copy_tree.append(timed(["cp", "-r", out, copied], scratch))

            target = os.path.join(scratch, "target.bin")
            for name in (target, target + ".bak", os.path.join(scratch, "cp.bin"),
                         os.path.join(scratch, "sync.bin"), os.path.join(scratch, "tail.bin")):
                if os.path.exists(name):
                    os.remove(name)
            shutil.copyfile(big, target)
            # Both read the same bytes; which goes first alternates.
            if run % 2:
                trim.append(timed([hdrtrim, target], scratch))
                copy_file.append(timed(["cp", target + ".bak", "cp.bin"], scratch))
            else:
                copy_file.append(timed(["cp", target, "cp.bin"], scratch))
                trim.append(timed([hdrtrim, target], scratch))
            copy_sync.append(timed(["sh", "-c", "cp cp.bin sync.bin && sync sync.bin"], scratch))
            tail.append(timed(["sh", "-c", "tail -c +5 cp.bin > tail.bin"], scratch))

        # A put of one file into a copy of the container, against copying it and flushing the
        # copy (what a put must at least do), in a loop of their own: the 256 MiB files above
        # leave the machine writing back for a while, which would land on one or the other.
        for run in range(RUNS):
            target_container = os.path.join(scratch, "put.d88")
            shutil.copyfile(container, target_container)
            put.append(timed([n88disk, "put", "--image", "5", "--replace", "--name", "F00000.DAT",
                              target_container, small_file], scratch))
            copy_sync_container.append(timed(["sh", "-c", "cp bench.d88 copy.d88 && sync copy.d88"],
                                             scratch))

        # Memory must not grow with the container: a container of 16 disks against the 64.
        small = os.path.join(scratch, "small.d88")
        subprocess.run([os.path.join(BUILD, "bench", "make_container"), small, "16"], check=True,
                       stdout=subprocess.DEVNULL)
        mem_small = peak_kib([diskpeel, small, "-d"], tempfile.mkdtemp(dir=scratch))
        mem_large = peak_kib([diskpeel, container, "-d"], tempfile.mkdtemp(dir=scratch))

        # n88disk keeps what it needs of one track at a time: on the crafted container its peak is
        # the container's own size (mapped, or read for get) and a few MB, not a record per sector.
        headers = os.path.join(scratch, "headers.d88")
        write_headers_container(headers, n88disk, small_file, scratch)
        mem_n88disk = []
        for args in (["ls", headers], ["check", headers], ["get", "--image", "0", headers,
                     "SMALL.BIN", "-o", "-"], ["put", "--image", "0", "--name", "MORE.BIN",
                     headers, small_file]):
            cmd = [n88disk] + args
            peak = None
            if os.path.exists(GNU_TIME):
                result = subprocess.run([GNU_TIME, "-f", "%M"] + cmd, cwd=scratch,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if result.returncode > 1:
                    raise RuntimeError("%s failed: %s" % (cmd, result.stderr))
                peak = int(result.stderr.strip().splitlines()[-1])
            mem_n88disk.append((args[0], peak))

        # The 64 disks one by one: to HFE for a drive emulator, against a cp of each disk's own
        # bytes (split first) and against a cp and sync of the HFE files themselves.
        parts = os.path.join(scratch, "parts")
        os.mkdir(parts)
        subprocess.run([n88disk, "split", "-o", parts, container], check=True)
        convert, copy_images, copy_hfe = [], [], []
        for run in range(RUNS):
            out = os.path.join(scratch, "hfe%d" % run)
            copies = os.path.join(scratch, "copies%d" % run)
            for folder in (out, copies):
                os.mkdir(folder)
            script = "; ".join("%s convert --image %d %s %s/%02d.hfe" % (n88disk, k, container, out, k)
                               for k in range(64))
            convert.append(timed(["sh", "-c", script], scratch))
            script = "; ".join("cp %s/bench-%03d.d88 %s/%02d.d88" % (parts, k, copies, k) for k in range(64))
            copy_images.append(timed(["sh", "-c", script], scratch))
            script = "; ".join("cp %s/%02d.hfe %s/%02d.hfe && sync %s/%02d.hfe" % (out, k, copies, k, copies, k)
                               for k in range(64))
            copy_hfe.append(timed(["sh", "-c", script], scratch))
            for folder in (out, copies):
                shutil.rmtree(folder)

        med = statistics.median
        rows = [
            ("diskpeel, 64 disks (%.1f MB)" % (os.path.getsize(container) / 1e6), med(peel),
             "cp -r of its output", med(copy_tree)),
            ("n88disk ls + check, 64 disks", med(ls_check), "diskpeel of the same", med(peel)),
            ("n88disk put, 64 disks", med(put), "cp + sync of the container",
             med(copy_sync_container)),
            ("n88disk convert to HFE, 64 disks one by one", med(convert), "cp of each disk's bytes",
             med(copy_images)),
            ("n88disk convert to HFE, 64 disks one by one", med(convert),
             "cp + sync of each HFE file", med(copy_hfe)),
            ("hdrtrim, 256 MiB", med(trim), "cp of the file", med(copy_file)),
            ("hdrtrim, 256 MiB", med(trim), "cp, then sync of the copy", med(copy_sync)),
            ("hdrtrim, 256 MiB", med(trim), "tail -c +5 file > out", med(tail)),
        ]
        print("runs: %d" % RUNS)
        for name, values in (("diskpeel", peel), ("cp -r", copy_tree), ("ls+check", ls_check),
                             ("put", put), ("cp+sync", copy_sync_container),
                             ("convert", convert), ("cp", copy_images), ("cp+sync", copy_hfe),
                             ("hdrtrim", trim),
                             ("cp", copy_file), ("cp+sync", copy_sync), ("tail", tail)):
            print("%-9s %s" % (name, " ".join("%.3f" % v for v in values)))
        print()
        print("| program | median | against | median | ratio |")
        print("|---|---|---|---|---|")
        for name, mine, other, theirs in rows:
            print("| %s | %.3f s | %s | %.3f s | %.2f |" % (name, mine, other, theirs, mine / theirs))
        print()
        if mem_small is None:
            print("diskpeel peak memory: not measured (it needs GNU time: apt-get install time)")
        else:
            print("diskpeel peak memory: %d KiB with 16 disks, %d KiB with 64" % (mem_small, mem_large))
            print("n88disk peak memory on a %.1f MB container of 8.2 million sector headers: %s" % (
                os.path.getsize(headers) / 1e6,
                ", ".join("%s %d KiB" % (name, peak) for name, peak in mem_n88disk)))
        # The lister's decoder and the tokenizer alone, in-process: a process start would hide them.
        for timing in ("list_speed", "tok_speed"):
            print(subprocess.run([os.path.join(BUILD, "bench", timing)], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout.strip())
        print("%s, %s, %d cores" % (time.strftime("%Y-%m-%d"), platform.processor() or platform.machine(),
                                    os.cpu_count()))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
